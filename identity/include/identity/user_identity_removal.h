// The user's whole trace of the service's identity, for lattix-identity and the uninstaller on
// Linux: our certificate out of every browser database, the registration, the per-user files.
#pragma once

#include <string>
#include <vector>

namespace lattix::identity {

struct RemovalReport {
  bool complete = true;            // false when any step failed
  std::vector<std::string> lines;  // what was done, one line per database or step
};

// Untrusts ours in every browser database under home, forgets the registration (HKCU of the
// running process) and deletes the identity files in identity_dir (RemoveUserIdentityFiles).
// Runs every step even after a failure. Meant to run as the user whose home it is: the
// registration is the running user's, and a user's own folders are best changed with the user's
// own rights. For that user: RemoveUserIdentity(platform::HomeDir().value_or(""),
// UserIdentityDir()).
RemovalReport RemoveUserIdentity(const std::string &home, const std::string &identity_dir);

}  // namespace lattix::identity
