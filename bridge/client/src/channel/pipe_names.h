// The names of the pipes between the service, its module hosts and the end-module client.
#pragma once

#include <string>
#include <string_view>

namespace lattix {

// The service's manager pipe; the end-module client writes "-e/<module key>" to it.
inline constexpr std::string_view kManagerPipeName = "manager";

// A module host's request pipe is named by its module key; its callback pipe adds "_callback".
inline std::string RequestPipeName(std::string_view module_key) { return std::string(module_key); }
inline std::string CallbackPipeName(std::string_view module_key) {
  return std::string(module_key) + "_callback";
}

}  // namespace lattix
