// Runs a program and collects what it writes: certutil answers on standard output and explains
// its failures on standard error, and both are needed to judge a database. The platform's
// ChildProcess starts children with our own standard streams, so this one gives them a pipe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lattix::browser_trust {

struct CommandOutput {
  bool started = false;          // false: the program could not be started (missing, say)
  bool missing = false;          // it was not started because no such program was found
  std::optional<int> exit_code;  // nothing when it was ended for running past its time
  std::string output;            // standard output and standard error, interleaved
  std::string failure;           // why it did not start or finish, for people
};

// Starts argv[0] (looked up in PATH, no shell) with standard input closed to it and waits at
// most limit; a program still running then is killed. Output beyond max_output is dropped.
CommandOutput RunForOutput(const std::vector<std::string> &argv, std::chrono::milliseconds limit,
                           std::size_t max_output = 1 << 20);

}  // namespace lattix::browser_trust
