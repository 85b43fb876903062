// Hardening of the own process against other processes of the same user.
#pragma once

namespace lattix::platform {

// Denies other processes of the user access to this process's memory (POSIX: no core dumps, no
// ptrace attach; Windows: the process object's access list leaves the user only querying its
// name, waiting for it and ending it, administrators and the system keep full access). Windows
// also takes the current folder out of the DLL search, ends the process on heap corruption and
// turns on DEP for 32-bit builds. Failure is silent; nothing depends on it.
void HardenProcess();

}  // namespace lattix::platform
