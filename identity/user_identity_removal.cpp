#include "identity/user_identity_removal.h"

#include "identity/identity_store.h"
#include "identity/trust_everywhere.h"

namespace lattix::identity {

RemovalReport RemoveUserIdentity(const std::string &home, const std::string &identity_dir) {
  RemovalReport report;
  for (const auto &outcome : browser_trust::UntrustEverywhere(home)) {
    const std::string where = outcome.database.browser + ": " + outcome.database.folder;
    if (outcome.done) {
      report.lines.push_back("untrusted in " + where);
    } else {
      report.complete = false;
      report.lines.push_back("could not untrust in " + where + ": " + outcome.reason);
    }
  }
  std::string reason;
  if (ForgetIdentity(&reason)) {
    report.lines.push_back("registration removed");
  } else {
    report.complete = false;
    report.lines.push_back("could not remove the registration: " + reason);
  }
  if (RemoveUserIdentityFiles(identity_dir, &reason)) {
    report.lines.push_back("identity files removed from " + identity_dir);
  } else {
    report.complete = false;
    report.lines.push_back("could not remove the identity files: " + reason);
  }
  return report;
}

}  // namespace lattix::identity
