// What the Linux package adds for the desktop, beyond what the installer of the Windows form
// sets up: the per-user unit with its enablement, the autostart entry, and each user's browser
// trust, identity files and identity registration.
#pragma once

namespace lattix::local_uninstall {

// The user unit and the autostart entry of the package.
inline constexpr const char *kUserUnit = "lattix.service";
inline constexpr const char *kAutostartEntry = "lattix.desktop";

// The running user's own part, done as that user: the unit's enablement and any copy of the
// unit or the autostart entry in the user's settings, the service's certificate in the user's
// browsers, the user's identity files and their registration. True when all of it is gone.
// Windows: nothing of this kind exists; true.
bool RemoveUsersDesktopIntegration();

// The machine's part, which needs administrator rights: the unit's enablement for every user,
// the unit and the autostart entry of the package. Reads nothing a user can write. True when
// all of it is gone. Windows: true.
bool RemoveMachineDesktopIntegration();

}  // namespace lattix::local_uninstall
