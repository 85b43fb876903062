// The bridge service role: the program started without a role argument.
#pragma once

#include <string>

namespace lattix {

// Runs the service until it is asked to stop; the result is the process exit code.
int RunServiceRole(const std::string &program_path);

}  // namespace lattix
