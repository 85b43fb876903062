// The one error type at the platform boundary: what failed, with the system's own code kept for
// diagnostics (errno on POSIX, GetLastError on Windows), and the kind of failure for callers that
// act on it. Functions that can fail return it inside an Expected (expected.h).
#pragma once

#include <string>

namespace lattix::platform {

// Only the kinds some caller treats differently; everything else is kFailed, told apart by its
// text alone.
enum class ErrorKind {
  kFailed,
  kNotFound,        // not there: a pipe, a registry key or value, a program, process or service
  kBusy,            // there, but taken: a pipe serving another client, a lock another process
                    // holds, the stop requests, a queue that is full
  kHasSubkeys,      // a registry key that still has subkeys
  kNotRegularFile,  // a device, a FIFO or a socket where a regular file must be: it may never
                    // end, or never answer
  kTimedOut,        // a program still running at its time limit (it was ended)
  // CopyRegularFile's outcomes other than a copy (regular_file.h says what each leaves behind).
  kSameFile,
  kSourceNotOpened,
  kTargetNotOpened,
  kTargetWriteFailed,
};

struct Error {
  int native_code = 0;
  std::string what;  // for people: never empty
  ErrorKind kind = ErrorKind::kFailed;
};

// The calling thread's last system error code.
int LastErrorCode();

}  // namespace lattix::platform
