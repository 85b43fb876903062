// UnInstalldex: removes the module product dex and its registration with the bridge.
#pragma once

#include <string_view>

namespace lattix::dex::uninstall {

inline constexpr int kExitDone = 0;
// An interactive run could not list the processes before asking; nothing was changed.
inline constexpr int kExitNoProcessList = 1;
// An ordinary user's run could not have the elevated copy remove the product (refused,
// dismissed, no launcher); what the user's own part ended stays ended.
inline constexpr int kExitNotRemoved = 2;

// The argument of the elevated copy that does only the machine's part, silently.
inline constexpr std::string_view kMachinePartSwitch = "--machine-part";

// The whole removal for one run; argument_text is the command line after the program name.
// Without administrator rights, Windows restarts the uninstaller elevated as the same user;
// POSIX asks and ends the holders as the user, then has an elevated copy started with
// kMachinePartSwitch remove the rest.
int RunUninstaller(std::string_view argument_text);

}  // namespace lattix::dex::uninstall
