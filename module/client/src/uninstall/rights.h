// Administrator rights, and the restart with them.
#pragma once

namespace lattix::dex::uninstall {

bool IsUserAdmin();

// 10, 9 (8.1), 8, 7, 6 (Vista), 5 (2000 to 2003) or 0 when unknown.
int GetWindowsVersionCode();

// Starts the uninstaller's own file elevated, without arguments and without waiting.
void RestartElevated();

}  // namespace lattix::dex::uninstall
