// Child processes: started from an argument vector, without any shell.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace lattix::platform {

// A started child process. Move-only. The destructor does not terminate the process: a child
// still running is left to run. A default-made or moved-from one holds no process.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(ChildProcess &&other) noexcept;
  ChildProcess &operator=(ChildProcess &&other) noexcept;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts argv[0] with the arguments argv (argv[0] included), the caller's environment and
  // current folder. A program name without a separator is looked up in PATH. Nothing of this
  // process's own pipes is inherited. A program that is not there fails with kNotFound.
  static Expected<ChildProcess> Spawn(const std::vector<std::string> &argv);

  // False for one that holds no process.
  bool IsValid() const;
  int Id() const;

  // True while the process has not ended (Windows: exit code 259, "still active").
  bool IsRunning();
  // Waits at most limit for the end; true when it has ended.
  bool WaitFor(std::chrono::milliseconds limit);
  // Ends the process at once (POSIX: SIGKILL; Windows: TerminateProcess with exit code 137, what
  // POSIX reports for SIGKILL).
  void Terminate();
  // The exit code once ended: the status given to exit (an exit code of -1 reads 255 on POSIX);
  // 128 + the signal number for a process ended by a signal. Nothing while it runs.
  std::optional<int> ExitCode();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lattix::platform
