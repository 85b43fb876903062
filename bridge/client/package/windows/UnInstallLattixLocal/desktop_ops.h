// What the Linux package adds for the desktop, beyond what the installer of the Windows form
// sets up: the per-user unit with its enablement, the autostart entry, and the invoking user's
// browser trust, identity files and identity registration.
#pragma once

namespace lattix::local_uninstall {

// The user unit and the autostart entry of the package.
inline constexpr const char *kUserUnit = "lattix.service";
inline constexpr const char *kAutostartEntry = "lattix.desktop";

// Disables the user unit for every user and for the invoking user, deletes it and the autostart
// entries, removes the service's certificate from the user's browsers and deletes the user's
// identity. True when all of it is gone. Windows: nothing of this kind exists; true.
bool RemoveDesktopIntegration();

}  // namespace lattix::local_uninstall
