// UnInstallLattixLocal: removes the bridge service from the machine.
#pragma once

#include <string>
#include <string_view>

namespace lattix::local_uninstall {

// The installation folder: the folder of the start-at-logon value of the current user, else of
// the machine's, else the uninstaller's own folder. Empty when none of them names a folder.
std::string InstallationFolder();

// The whole removal for one run; argument_text is the command line after the program name.
// Returns the exit code, which is 0 on every path.
int RunUninstaller(std::string_view argument_text);

}  // namespace lattix::local_uninstall
