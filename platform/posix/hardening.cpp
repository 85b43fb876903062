/*
 * Makes the process non-dumpable, so a crash leaves no core dump.
 */
#include "platform/hardening.h"

#include <sys/prctl.h>

namespace lattix::platform {

void HardenProcess() { (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace lattix::platform
