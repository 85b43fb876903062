// Runs a program to collect what it writes, with a time limit: for tools whose answer is their
// output (certutil and the like). ChildProcess (process.h) leaves a child our own standard
// streams; this one gives it a pipe for them and the null device for its input.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lattix::platform {

struct CommandOutput {
  bool started = false;          // false: the program could not be started (missing, say)
  bool missing = false;          // it was not started because no such program was found
  std::optional<int> exit_code;  // nothing when it was ended for running past its time
  std::string output;            // standard output and standard error, interleaved, as written
  std::string failure;           // why it did not start or finish, for people
};

// Starts argv[0] (a bare name looked up in PATH, no shell) with the arguments argv, its standard
// input the null device, and waits at most limit; a program still running then is killed and
// reaped. Output beyond max_output is read and dropped, so the program never blocks on it.
// Exit codes read as in ChildProcess::ExitCode.
CommandOutput RunForOutput(const std::vector<std::string> &argv, std::chrono::milliseconds limit,
                           std::size_t max_output = 1 << 20);

}  // namespace lattix::platform
