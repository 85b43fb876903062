#include "platform/environment.h"

#include <windows.h>

#include <stdlib.h>

#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// Both the system's block (what GetEnvironmentVariableW and child processes see) and the C
// runtime's copy (what getenv sees) change together. The runtime cannot hold an empty value:
// an empty value lives in the system's block only.
Expected<void> Put(const char *name, const wchar_t *value) {
  const std::wstring wide_name = win32::Widen(name);
  if (wide_name.empty() || wide_name.find(L'=') != std::wstring::npos) {
    return Error{ERROR_INVALID_PARAMETER, std::string("no variable can be named ") + name};
  }
  if (const errno_t code = ::_wputenv_s(wide_name.c_str(), value != nullptr ? value : L"");
      code != 0) {
    return Error{code, std::string("the C runtime cannot change ") + name};
  }
  if (::SetEnvironmentVariableW(wide_name.c_str(), value) == 0 &&
      !(value == nullptr && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)) {
    return win32::LastSystemError(std::string("cannot change ") + name);
  }
  return {};
}

}  // namespace

std::optional<std::string> EnvironmentValue(const char *name) {
  const std::wstring wide_name = win32::Widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return win32::Narrow(value);
    }
    value.resize(length);  // the size needed, its NUL included
  }
}

Expected<void> SetEnvironmentValue(const char *name, const char *value) {
  return Put(name, win32::Widen(value).c_str());
}

Expected<void> UnsetEnvironmentValue(const char *name) { return Put(name, nullptr); }

}  // namespace lattix::platform
