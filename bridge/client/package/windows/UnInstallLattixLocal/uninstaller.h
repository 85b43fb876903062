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

// The argument of the elevated copy that does only the machine's part, silently.
inline constexpr std::string_view kMachinePartSwitch = "--machine-part";

// The whole removal for one run; argument_text is the command line after the program name.
// Without administrator rights (POSIX), the running user's part is done here, as that user, and
// the machine's part by an elevated copy started with kMachinePartSwitch and nothing else.
int RunUninstaller(std::string_view argument_text);

}  // namespace lattix::local_uninstall
