#include "platform/environment.h"

#include <windows.h>

#include <stdlib.h>

#include "wide_text.h"

namespace lattix::platform {
namespace {

// Both the system's block (what GetEnvironmentVariableW and child processes see) and the C
// runtime's copy (what getenv sees) change together. The runtime cannot hold an empty value:
// an empty value lives in the system's block only.
bool Put(const std::wstring &name, const wchar_t *value) {
  if (name.empty() || name.find(L'=') != std::wstring::npos) return false;
  if (::_wputenv_s(name.c_str(), value != nullptr ? value : L"") != 0) return false;
  return ::SetEnvironmentVariableW(name.c_str(), value) != 0 ||
         (value == nullptr && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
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

bool SetEnvironmentValue(const char *name, const char *value) {
  return Put(win32::Widen(name), win32::Widen(value).c_str());
}

bool UnsetEnvironmentValue(const char *name) { return Put(win32::Widen(name), nullptr); }

}  // namespace lattix::platform
