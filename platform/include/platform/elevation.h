// Administrator rights of the running program, and starting a program with them.
#pragma once

#include <string>

namespace lattix::platform {

// True when the process runs with administrator rights (Windows: the token is a member of the
// built-in Administrators group; POSIX: the effective user is root).
bool IsAdministrator();

// How an elevated start is asked for on Windows: the "runas" verb, or "open" on systems that
// elevate through the program's manifest alone.
enum class ElevationVerb { kRunAs, kOpen };

// Starts the program file with administrator rights and no arguments, without waiting for it.
// POSIX: through pkexec, for either verb (there is no manifest that would elevate an ordinary
// start); pkexec gives the new process a clean environment. False when it could not be started,
// for instance without pkexec.
bool StartElevated(const std::string &program_path, ElevationVerb verb);

}  // namespace lattix::platform
