// The lattix-identity commands that reach the user's browsers: trust, untrust, remove. Only
// Linux has them; elsewhere the browsers read the system's certificate store.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lattix::identity {

// The exit code of the command args[1] when it is one of these with fitting arguments; nothing
// otherwise (the caller shows its usage).
std::optional<int> RunBrowserCommand(const std::vector<std::string> &args);

}  // namespace lattix::identity
