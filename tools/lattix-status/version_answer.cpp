/*
 * Builds the version request as JSON text and reads the reply back into a VersionAnswer. Both
 * directions use kRequestId and kTabId, so a reply is matched to the request by the values sent
 * out. Values placed in the request go through JsonString first.
 */
#include "version_answer.h"

#include <cstdio>

#include "channel/json.h"

namespace lattix::status {
namespace {

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string VersionRequest(std::string_view origin, std::string_view modules) {
  return R"({"init":"get_versions","id":)" + JsonString(kRequestId) + R"(,"tabid":)" +
         JsonString(kTabId) + R"(,"origin":)" + JsonString(origin) + R"(,"m":)" +
         JsonString(modules) + "}";
}

std::optional<VersionAnswer> ParseVersionAnswer(std::string_view text) {
  const JsonTree answer = JsonParse(text);
  // The null check comes first because the other tests dereference the tree.
  if (!answer || !JsonFlagMember(*answer, "get_versions") ||
      JsonStringMember(*answer, "id") != kRequestId ||
      JsonStringMember(*answer, "tabid") != kTabId) {
    return std::nullopt;
  }
  const json_value &daemon = JsonGetMember(*answer, "daemon");
  // Tests the type, not the text, so an empty version passes but a missing one does not.
  if (daemon.type != json_string) return std::nullopt;
  VersionAnswer result{std::string(JsonStringMember(*answer, "daemon")), {}};
  const json_value &modules = JsonGetMember(*answer, "m");
  // Without an array here the answer still stands, with no modules.
  if (modules.type == json_array) {
    for (unsigned i = 0; i < modules.u.array.length; ++i) {
      const json_value &module = *modules.u.array.values[i];
      result.modules.push_back(ModuleVersion{std::string(JsonStringMember(module, "name")),
                                             std::string(JsonStringMember(module, "version"))});
    }
  }
  return result;
}

}  // namespace lattix::status
