// UnInstallLattixLocal: removes the bridge service from the machine.
#pragma once

#include <string>
#include <string_view>

namespace lattix::local_uninstall {

// The installation folder: the folder of the start-at-logon value of the current user, else of
// the machine's, else the uninstaller's own folder. Empty when none of them names a folder.
std::string InstallationFolder();

// Removed, or the user declined and nothing was touched.
inline constexpr int kExitDone = 0;
// A step failed, so a part of the installation stayed; or the run with administrator rights
// could not be had.
inline constexpr int kExitNotComplete = 1;

// The whole removal for one run; argument_text is the command line after the program name.
// Without administrator rights the run goes to an elevated copy of the uninstaller, with the
// same argument text, and its exit code is returned.
int RunUninstaller(std::string_view argument_text);

}  // namespace lattix::local_uninstall
