/*
 * Decides, without keeping any state, which paths, page messages and replies may pass. A path is
 * matched against the fixed list and split into a module key. A request is compared with the
 * handshake's origin and checked for its fields, and a text going back is matched to the tab.
 */
#include "localserver/page_checks.h"

#include <algorithm>

#include "channel/json.h"

namespace lattix {

namespace {

// The origin without its port: the text is cut at the first ":" after "://".
std::string_view WithoutPort(std::string_view origin) {
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end + 3 >= origin.size()) return origin;
  const std::size_t colon = origin.find(':', scheme_end + 3);
  return colon == std::string_view::npos ? origin : origin.substr(0, colon);
}

}  // namespace

bool IsAllowedPath(std::string_view path) {
  if (path == "/") return true;
  // Only one slash goes: "/norvane/quorbit/Call//" still ends in one and matches nothing.
  if (path.ends_with('/')) path.remove_suffix(1);
  return std::find(kAllowedPaths.begin(), kAllowedPaths.end(), path) != kAllowedPaths.end();
}

std::optional<std::string> ModuleKeyOfPath(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  const std::size_t first_end = path.find('/');
  if (first_end == 0 || first_end == std::string_view::npos) return std::nullopt;
  const std::string_view first = path.substr(0, first_end);
  path.remove_prefix(first_end + 1);
  const std::size_t second_end = path.find('/');
  if (second_end == 0 || second_end == std::string_view::npos) return std::nullopt;
  const std::string_view second = path.substr(0, second_end);
  const std::string_view rest = path.substr(second_end + 1);
  // A blank rest counts as empty, so "/a/b/ " gives nothing, while "/a/b/c/d" gives "a.b" because
  // the rest is not split further.
  if (rest.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return std::nullopt;
  std::string key(first);
  key += '.';
  key += second;
  return key;
}

bool OriginMatches(std::string_view header_origin, const PageRequest &request) {
  if (request.origin.empty()) return false;
  return WithoutPort(request.origin) == WithoutPort(header_origin);
}

bool HasRequiredFields(const PageRequest &request) {
  if (request.init == "get_versions") {
    return !request.m.empty() && !request.origin.empty() && !request.tabid.empty();
  }
  // An empty cmd already fails here, so the test below leaves it out.
  if (request.cmd != "native" && request.cmd != "setcallback") return false;
  return !request.id.empty() && !request.module.empty() && !request.origin.empty() &&
         !request.tabid.empty();
}

bool ReplyPassesFilter(std::string_view text, std::string_view tab_id) {
  const JsonTree reply = JsonParse(text);
  if (!reply) return true;
  const json_value &response = JsonGetMember(*reply, "response");
  if (response.type == json_object) {
    return JsonStringMember(response, "id") == "setcallback" ||
           JsonStringMember(response, "tabid") == tab_id;
  }
  // A version answer carries its tabid at the top level, not inside a "response" object.
  if (JsonFlagMember(*reply, "get_versions")) {
    return JsonStringMember(*reply, "tabid") == tab_id;
  }
  return true;
}

}  // namespace lattix
