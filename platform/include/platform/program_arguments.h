// The running program's command-line arguments.
#pragma once

#include <string>
#include <vector>

namespace lattix::platform {

// The arguments as UTF-8, the program's own name first. On Windows main's argv holds them in the
// ANSI code page, which cannot hold every name, so they are read again from the wide command
// line; POSIX hands them over as they came.
std::vector<std::string> ProgramArguments(int argc, char **argv);

}  // namespace lattix::platform
