// The JSON texts the bridge writes, assembled from fixed pieces with the values inserted as they
// are (no escaping). The pieces, their spacing and their order are the wire format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lattix {

inline constexpr std::string_view kStatusTrue = "TRUE";
inline constexpr std::string_view kStatusFalse = "FALSE";
inline constexpr std::string_view kStatusBlockClient = "BLOCK:CLIENT";
inline constexpr std::string_view kStatusBlockEx = "BLOCK:EX";

// {"response": {"id": "<id>", "tabid":"<tabid>", "status":"<status>", "reply":<reply or {}>,
// "callback": "<callback>"}}
std::string BuildResponse(std::string_view id, std::string_view tabid, std::string_view status,
                          std::string_view reply, std::string_view callback);

// The reply text of an echo: {"reply":{"status":"0", "reply":<request>}}
std::string BuildEchoReply(std::string_view request);

struct ModuleVersion {
  std::string name;
  std::string version;
};

// [{"name":"a","version":"1"},{"name":"b","version":""}]
std::string BuildModuleArray(const std::vector<ModuleVersion> &modules);

// {"get_versions": true[, "id": "<id>"][, "tabid": "<tabid>"], "daemon":"..","ex":"..","m":<array>}
// The id and tabid pieces are left out when empty.
std::string BuildVersionText(std::string_view id, std::string_view tabid, std::string_view daemon,
                             std::string_view ex, std::string_view module_array);

// {"response":{"id":"setcallback", "tabid":"", "callback":"<name>", "reply":<reply or {}>}}
std::string BuildCallbackMessage(std::string_view callback_name, std::string_view reply);

// The notice the service sends a module host when a page connection closes.
std::string BuildTabCloseNotice(std::string_view module_key, std::string_view tabid);

}  // namespace lattix
