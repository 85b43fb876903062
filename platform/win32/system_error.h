// Win32 error codes as platform::Error, with the system's own message in UTF-8.
#pragma once

#include <string>

#include "platform/error.h"

namespace lattix::platform::win32 {

// The system's message for a GetLastError code, without its trailing line break; the code in
// hexadecimal when the system has no text for it.
std::string SystemMessage(unsigned long code);

// "what: <message>", keeping the code.
Error SystemError(std::string what, unsigned long code, ErrorKind kind = ErrorKind::kFailed);
// The same for the calling thread's last error.
Error LastSystemError(std::string what);

}  // namespace lattix::platform::win32
