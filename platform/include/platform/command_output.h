// Runs a program to collect what it writes, with a time limit: for tools whose answer is their
// output (certutil and the like). ChildProcess (process.h) leaves a child our own standard
// streams; this one gives it a pipe for them and the null device for its input.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace lattix::platform {

struct CommandOutput {
  int exit_code = 0;   // as ChildProcess::ExitCode reads it
  std::string output;  // standard output and standard error, interleaved, as written
};

// Starts argv[0] (a bare name looked up in PATH, no shell) with the arguments argv, its standard
// input the null device, and waits at most limit; a program still running then is killed and
// reaped, and the run fails with kTimedOut. Output beyond max_output is read and dropped, so the
// program never blocks on it. A program that is not there fails with kNotFound.
Expected<CommandOutput> RunForOutput(const std::vector<std::string> &argv,
                                     std::chrono::milliseconds limit,
                                     std::size_t max_output = 1 << 20);

}  // namespace lattix::platform
