/*
 * Parses the page's text once and copies its fields out of the tree, so the result owns its
 * strings and needs neither the text nor the tree afterwards.
 */
#include "channel/page_request.h"

#include "channel/json.h"

namespace lattix {

std::optional<PageRequest> ParsePageRequest(std::string_view text) {
  const JsonTree tree = JsonParse(text);
  if (!tree) return std::nullopt;
  const json_value &request = *tree;
  const auto text_of = [&request](std::string_view name) {
    return std::string(JsonStringMember(request, name));
  };
  // The values are matched to PageRequest's members by position; two swapped strings would still
  // compile.
  return PageRequest{text_of("init"),   text_of("m"),     text_of("cmd"),
                     text_of("id"),     text_of("module"), text_of("origin"),
                     text_of("tabid"),  text_of("callback"), JsonFlagMember(request, "echo")};
}

}  // namespace lattix
