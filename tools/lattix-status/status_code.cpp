/*
 * Turns the findings into one exit code; a failing module hides missing trust, giving 4, not 5.
 */
#include "status_code.h"

namespace lattix::status {

int ExitCode(const Findings &findings) {
  if (!findings.running) return kNotRunning;
  if (!findings.answered) return kNoVersionAnswer;
  if (!findings.modules_verify) return kModuleFails;
  if (!findings.trusted) return kNotTrusted;
  return kAllWell;
}

}  // namespace lattix::status
