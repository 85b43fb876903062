/*
 * Parses the request text into a JSON tree that the request owns, and copies out the tab id and
 * function name. The lookups return json-parser's "none" value instead of null, so they can be
 * chained through missing members without checks in between.
 */
#include "app_request.h"

#include <cstring>

namespace lattix::dex::app {

std::optional<AppRequest> AppRequest::Parse(const char *text) {
  if (text == nullptr) return std::nullopt;
  json_settings settings{};
  char error[json_error_max];
  AppRequest request;
  request.tree_.reset(json_parse_ex(&settings, text, std::strlen(text), error));
  if (!request.tree_) return std::nullopt;
  const json_value &exfunc = MemberOf(*request.tree_, "exfunc");
  // A missing or non-string member becomes an empty string and does not fail the parse, so "{}" is
  // a valid request with no function name.
  request.tab_id_ = StringValue(MemberOf(*request.tree_, "tabid")).value_or("");
  request.fname_ = StringValue(MemberOf(exfunc, "fname")).value_or("");
  return request;
}

const json_value &AppRequest::Arg(unsigned index) const {
  const json_value &args = MemberOf(MemberOf(*tree_, "exfunc"), "args");
  if (args.type != json_array || index >= args.u.array.length) return json_value_none;
  return *args.u.array.values[index];
}

std::optional<std::string_view> StringValue(const json_value &value) {
  if (value.type != json_string) return std::nullopt;
  // A view into the tree, valid while the request lives; the stored length keeps NULs inside the
  // string.
  return std::string_view(value.u.string.ptr, value.u.string.length);
}

std::optional<std::int64_t> IntegerValue(const json_value &value) {
  if (value.type != json_integer) return std::nullopt;
  return value.u.integer;
}

const json_value &MemberOf(const json_value &value, std::string_view name) {
  if (value.type != json_object) return json_value_none;
  for (const json_object_entry &entry : value.u.object) {
    // With duplicate names the first one wins.
    if (std::string_view(entry.name, entry.name_length) == name) return *entry.value;
  }
  return json_value_none;
}

}  // namespace lattix::dex::app
