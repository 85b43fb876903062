#include "platform/own_program.h"

#include <windows.h>

#include <string>

#include "owned_handle.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

Expected<std::wstring> OwnProgramPathWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return win32::LastSystemError("cannot read the program's own path");
    // A path that fills the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) {
      return win32::SystemError("cannot read the program's own path", ERROR_INSUFFICIENT_BUFFER);
    }
    path.resize(path.size() * 2);
  }
}

// A command line argument quoted for cmd.exe's own parsing of "del".
std::wstring Quoted(const std::wstring &path) { return L"\"" + path + L"\""; }

}  // namespace

Expected<std::string> OwnProgramPath() {
  const Expected<std::wstring> path = OwnProgramPathWide();
  if (!path) return path.error();
  return win32::Narrow(*path);
}

// A running program's file cannot be deleted on Windows: the command interpreter waits a moment
// (ping of the loopback, as cmd has no sleep) and deletes it once this program has ended.
Expected<void> DeleteOwnProgramFile() {
  const Expected<std::wstring> path = OwnProgramPathWide();
  if (!path) return path.error();
  std::wstring shell(MAX_PATH, L'\0');
  DWORD length = ::GetEnvironmentVariableW(L"ComSpec", shell.data(), static_cast<DWORD>(shell.size()));
  if (length == 0 || length >= shell.size()) {
    shell = L"cmd.exe";
  } else {
    shell.resize(length);
  }
  std::wstring command =
      Quoted(shell) + L" /c ping -n 3 127.0.0.1 > NUL & del /f /q " + Quoted(*path) + L" > NUL";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    return win32::LastSystemError("cannot start the command interpreter that removes the program");
  }
  win32::OwnedHandle thread(started.hThread);
  win32::OwnedHandle process(started.hProcess);
  return {};
}

}  // namespace lattix::platform
