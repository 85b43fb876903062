#include "host/dispatcher.h"

#include "channel/json.h"
#include "channel/messages.h"

namespace lattix {

// Answers echo requests; everything else is not served yet.
std::string DispatchRequest(std::string_view /*product*/, std::string_view /*vendor*/,
                            std::string_view text, std::uint32_t /*connection_id*/) {
  JsonTree tree = JsonParse(text);
  if (!tree) return {};
  if (!JsonStringMember(*tree, "init").empty()) return {};
  std::string_view cmd = JsonStringMember(*tree, "cmd");
  if (cmd != "native" && cmd != "setcallback") return {};
  if (!JsonFlagMember(*tree, "echo")) return {};
  return BuildResponse(JsonStringMember(*tree, "id"), JsonStringMember(*tree, "tabid"), kStatusTrue,
                       BuildEchoReply(text), JsonStringMember(*tree, "callback"));
}

}  // namespace lattix
