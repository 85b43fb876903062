// The running program's own file.
#pragma once

#include <string>

namespace lattix::platform {

// How a program's file name ends on this system.
#ifdef _WIN32
inline constexpr char kProgramSuffix[] = ".exe";
#else
inline constexpr char kProgramSuffix[] = "";
#endif

// The full path of the running program's file; empty when it cannot be had.
// POSIX: /proc/self/exe.
std::string OwnProgramPath();

// Removes the running program's own file from its folder. POSIX: unlink, which a running
// program may do; Windows has the command interpreter delete it after the program has ended.
// False when the file stays.
bool DeleteOwnProgramFile();

}  // namespace lattix::platform
