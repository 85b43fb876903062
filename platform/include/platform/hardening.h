// Hardening of the own process against other processes of the same user.
#pragma once

namespace lattix::platform {

// Denies other processes of the user access to this process's memory (POSIX: no core dumps, no
// ptrace attach). Failure is silent; nothing depends on it.
void HardenProcess();

}  // namespace lattix::platform
