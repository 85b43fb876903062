// A page's request as the service checks it and the module host serves it, read once from the
// text the page sent (which itself travels on unchanged: plug-ins get it as sent).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix {

struct PageRequest {
  std::string init;      // "get_versions" for a version request
  std::string m;         // a version request's module list
  std::string cmd;       // "native" or "setcallback" for a command
  std::string id;
  std::string module;
  std::string origin;
  std::string tabid;
  std::string callback;
  bool echo = false;     // answered by the host itself with the request
};

// The fields by the JSON reading rules (a field that is no string reads as empty); nothing when
// the text is not valid JSON.
std::optional<PageRequest> ParsePageRequest(std::string_view text);

}  // namespace lattix
