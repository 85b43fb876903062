/*
 * Runs Trust or Untrust on each database that FindBrowserDatabases reports and returns the results
 * in that same order. A failure is recorded in its own outcome and the loop goes on, so one broken
 * database does not hide the others.
 */
#include "identity/trust_everywhere.h"

namespace lattix::browser_trust {

std::vector<DatabaseOutcome> TrustEverywhere(const std::string &home,
                                             const std::string &certificate_file) {
  std::vector<DatabaseOutcome> outcomes;
  for (BrowserDatabase &database : FindBrowserDatabases(home)) {
    DatabaseOutcome outcome{std::move(database)};
    // Works on outcome.database because the loop variable has already been moved from.
    outcome.done = Trust(outcome.database, certificate_file, &outcome.reason);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

std::vector<DatabaseOutcome> UntrustEverywhere(const std::string &home) {
  std::vector<DatabaseOutcome> outcomes;
  for (BrowserDatabase &database : FindBrowserDatabases(home)) {
    DatabaseOutcome outcome{std::move(database)};
    outcome.done = Untrust(outcome.database, &outcome.reason);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace lattix::browser_trust
