// Systems whose browsers trust through the system's certificate store have no such commands.
#include "browser_commands.h"

namespace lattix::identity {

std::optional<int> RunBrowserCommand(const std::vector<std::string> &) { return std::nullopt; }

}  // namespace lattix::identity
