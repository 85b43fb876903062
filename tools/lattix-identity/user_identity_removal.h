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

// Untrusts ours in every browser database under home, forgets the registration and deletes the
// per-user identity files (RemoveUserIdentityFiles). Runs every step even after a failure.
RemovalReport RemoveUserIdentity(const std::string &home);

}  // namespace lattix::identity
