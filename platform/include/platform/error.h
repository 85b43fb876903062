// The one error type at the platform boundary: what failed, with the system's own code kept for
// diagnostics (errno on POSIX, GetLastError on Windows).
#pragma once

#include <string>

namespace lattix::platform {

struct Error {
  int native_code = 0;
  std::string what;
};

// The calling thread's last system error code.
int LastErrorCode();

}  // namespace lattix::platform
