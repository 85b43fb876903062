// The running program's own file.
#pragma once

#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// How a program's file name ends on this system.
#ifdef _WIN32
inline constexpr char kProgramSuffix[] = ".exe";
#else
inline constexpr char kProgramSuffix[] = "";
#endif

// The full path of the running program's file. POSIX: /proc/self/exe.
Expected<std::string> OwnProgramPath();

// Removes the running program's own file from its folder. POSIX: unlink, which a running
// program may do; Windows has the command interpreter delete it after the program has ended
// (a success here says only that the interpreter was started).
Expected<void> DeleteOwnProgramFile();

}  // namespace lattix::platform
