// Trust and Untrust over every database found under a home, one outcome per database, for the
// tools that report to people (lattix-identity, the uninstaller).
#pragma once

#include <string>
#include <vector>

#include "identity/browser_trust.h"

namespace lattix::browser_trust {

struct DatabaseOutcome {
  BrowserDatabase database;
  bool done = false;
  std::string reason;  // why not, when not done
};

std::vector<DatabaseOutcome> TrustEverywhere(const std::string &home,
                                             const std::string &certificate_file);
std::vector<DatabaseOutcome> UntrustEverywhere(const std::string &home);

}  // namespace lattix::browser_trust
