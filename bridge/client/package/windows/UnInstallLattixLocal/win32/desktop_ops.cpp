#include "desktop_ops.h"

namespace lattix::local_uninstall {

// The start-at-logon value is the Windows form's autostart; no browser store is touched there.
bool RemoveUsersDesktopIntegration() { return true; }
bool RemoveMachineDesktopIntegration() { return true; }

}  // namespace lattix::local_uninstall
