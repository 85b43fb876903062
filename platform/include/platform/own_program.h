// The running program's own file.
#pragma once

#include <string>

namespace lattix::platform {

// The full path of the running program's file; empty when it cannot be had.
// POSIX: /proc/self/exe.
std::string OwnProgramPath();

// Removes the running program's own file from its folder. POSIX: unlink, which a running
// program may do; Windows has the command interpreter delete it after the program has ended.
// False when the file stays.
bool DeleteOwnProgramFile();

}  // namespace lattix::platform
