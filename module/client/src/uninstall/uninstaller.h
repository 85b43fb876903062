// UnInstalldex: removes the module product dex and its registration with the bridge.
#pragma once

#include <string_view>

namespace lattix::dex::uninstall {

inline constexpr int kExitDone = 0;
// An interactive run could not list the processes before asking; nothing was changed.
inline constexpr int kExitNoProcessList = 1;

// The whole removal for one run; argument_text is the command line after the program name.
int RunUninstaller(std::string_view argument_text);

}  // namespace lattix::dex::uninstall
