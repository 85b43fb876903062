/*
 * Turns Win32 error codes into Error values whose text is the caller's phrase, a colon and the
 * system's description of the code.
 */
#include "platform/error.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {

int LastErrorCode() { return static_cast<int>(::GetLastError()); }

namespace win32 {
namespace {

struct LocalFreer {
  void operator()(wchar_t *text) const { ::LocalFree(text); }
};

}  // namespace

std::string SystemMessage(unsigned long code) {
  wchar_t *raw = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(&raw), 0, nullptr);
  // FormatMessageW allocates this buffer, so it is owned from here on; after a failure it is null
  // and the empty view leads to the fallback.
  std::unique_ptr<wchar_t, LocalFreer> text(raw);
  std::wstring_view message(text ? text.get() : L"", text ? length : 0);
  // System messages usually end in a period and a line break, which would spoil a longer sentence.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  if (!message.empty()) return Narrow(message);
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "error 0x%08lx", code);
  return fallback;
}

Error SystemError(std::string what, unsigned long code, ErrorKind kind) {
  return Error{static_cast<int>(code), what + ": " + SystemMessage(code), kind};
}

Error LastSystemError(std::string what) {
  // Taken before SystemError runs, whose own system calls can overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  return SystemError(std::move(what), code);
}

}  // namespace win32
}  // namespace lattix::platform
