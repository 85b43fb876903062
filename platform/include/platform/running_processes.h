// The processes running on the machine: their identifiers, main executables and loaded modules,
// and ending one of them. (Child processes that we start ourselves live in process.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace lattix::platform {

using ProcessId = std::uint32_t;

// The identifiers of all running processes, in ascending order; a failure when the list cannot be
// had at all. The list is never cut short: a process left off it could not be found and ended.
// POSIX: the numeric entries of /proc. Windows: a process snapshot of the tool help library.
Expected<std::vector<ProcessId>> EnumerateProcesses();

// An opened running process. Owning it pins the identifier to that one process: the queries and
// Terminate never reach a later process that reused the identifier (POSIX: a pidfd).
// Destruction only lets go of the handle; it does not end the process. One moved from is closed.
class ProcessHandle {
 public:
  ~ProcessHandle();
  ProcessHandle(ProcessHandle &&other) noexcept;
  ProcessHandle &operator=(ProcessHandle &&other) noexcept;
  ProcessHandle(const ProcessHandle &) = delete;
  ProcessHandle &operator=(const ProcessHandle &) = delete;

  // kNotFound when no such process runs; kFailed when it may not be inspected.
  static Expected<ProcessHandle> Open(ProcessId id);

  bool IsOpen() const { return open_; }
  ProcessId Id() const { return id_; }

  // The full path of the main executable; a failure when it cannot be read, the process having
  // ended included. POSIX: /proc/<pid>/exe.
  // A file deleted or replaced while in use is named by the path it was loaded from. Read
  // through the pinned process: the path is that of the process Terminate would end (or of the
  // program it has since replaced itself with), never one that had the identifier before.
  Expected<std::string> ImagePath() const;

  // The full paths of all loaded modules, the main executable first, then every other mapped
  // executable file once, in address order; a file mapped only as data is no module. A failure
  // when they cannot be read. POSIX: /proc/<pid>/exe and the file mappings of /proc/<pid>/maps
  // that may execute. Windows: the module list of the loader, which needs the rights to read the
  // process's memory.
  Expected<std::vector<std::string>> ModulePaths() const;

  // Ends the process at once. POSIX cannot choose the exit code: the process dies of SIGKILL
  // and its parent sees that signal; exit_code is used where the system allows it.
  Expected<void> Terminate(std::uint32_t exit_code) const;

 private:
#ifdef _WIN32
  ProcessHandle(ProcessId id, void *handle) : id_(id), handle_(handle), open_(true) {}
#else
  ProcessHandle(ProcessId id, int descriptor) : id_(id), descriptor_(descriptor), open_(true) {}
#endif
  bool StillSameProcess() const;
  void Close();

  ProcessId id_ = 0;
#ifdef _WIN32
  void *handle_ = nullptr;  // the process HANDLE: while it is open the identifier is not reused
#else
  int descriptor_ = -1;
#endif
  bool open_ = false;
};

}  // namespace lattix::platform
