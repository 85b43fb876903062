// The service's identity files and their registration under the bridge's key: what installers,
// the package's user unit and the uninstaller do with them.
#pragma once

#include <optional>
#include <string>

namespace lattix::identity {

inline constexpr const char *kCertificateFileName = "lattix-cert.pem";
inline constexpr const char *kPrivateKeyFileName = "lattix-key.pem";

// The per-user identity folder: <LocalLow>/lattix/identity. Empty when no such folder is known.
std::string UserIdentityDir();

// Makes a fresh identity in dir (created when missing), registers it and gives the certificate's
// path; nothing with a reason when that fails.
std::optional<std::string> CreateIdentity(const std::string &utf8_dir, std::string *reason);

// The registered certificate's path when the registered pair loads; else a fresh identity made
// in UserIdentityDir() and registered.
std::optional<std::string> EnsureUserIdentity(std::string *reason);

// Removes the registration (the built-in identity is presented again).
bool ForgetIdentity(std::string *reason);

// Deletes lattix-cert.pem and lattix-key.pem in identity_dir (UserIdentityDir() for the running
// user), then the folder when that leaves it empty. Never a file the registry names elsewhere: a
// registration may point anywhere. A folder that is a link is left alone, as is what any link
// at the two names points at.
bool RemoveUserIdentityFiles(const std::string &identity_dir, std::string *reason);

// The certificate the service presents (the registered one when it loads, else the built-in
// one), as PEM.
std::string PresentedCertificate();

}  // namespace lattix::identity
