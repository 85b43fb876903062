#include "platform/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include <array>

#include "command_line.h"
#include "owned_handle.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// Starts the program through the shell with the verb; the process handle, which is empty when the
// shell handed the start to a program already running. A failure when the shell could not start
// it (refused, cancelled at the consent prompt, or no such file).
Expected<win32::OwnedHandle> ShellStart(const std::string &program_path, const wchar_t *verb,
                                        const std::wstring &parameters, bool wait_for_start) {
  const std::optional<std::wstring> program = win32::StrictWiden(program_path);
  if (!program) return Error{ERROR_INVALID_NAME, "cannot elevate a path that is not UTF-8"};
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | (wait_for_start ? SEE_MASK_NOASYNC : 0);
  // The consent prompt comes up in front of the window the user is working in.
  info.hwnd = ::GetForegroundWindow();
  info.lpVerb = verb;
  info.lpFile = program->c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    const DWORD code = ::GetLastError();
    return win32::SystemError("cannot start " + program_path + " elevated", code,
                              code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                                  ? ErrorKind::kNotFound
                                  : ErrorKind::kFailed);
  }
  return win32::OwnedHandle(info.hProcess);
}

}  // namespace

bool IsAdministrator() {
  std::array<unsigned char, SECURITY_MAX_SID_SIZE> administrators{};
  DWORD size = static_cast<DWORD>(administrators.size());
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &size)) {
    return false;
  }
  // Membership of the effective token: a filtered (not elevated) token has the group for deny
  // only, and that does not count.
  BOOL member = FALSE;
  return ::CheckTokenMembership(nullptr, administrators.data(), &member) && member;
}

// An elevated copy keeps the user, the user's profile and environment on Windows.
bool ElevatedCopyKeepsTheUser() { return true; }

bool RunsOnBehalfOfAnotherUser() { return false; }

std::optional<std::vector<std::string>> ElevatedCommand(
    const std::string & /*program*/, const std::vector<std::string> & /*arguments*/) {
  return std::nullopt;
}

Expected<void> StartElevated(const std::string &program_path, ElevationVerb verb) {
  // Not waited for: the caller ends right after, and the elevated copy outlives it.
  Expected<win32::OwnedHandle> process =
      ShellStart(program_path, verb == ElevationVerb::kRunAs ? L"runas" : L"open", {}, false);
  if (!process) return process.error();
  return {};
}

Expected<int> RunElevated(const std::string &program_path,
                          const std::vector<std::string> &arguments) {
  std::vector<std::wstring> wide_arguments;
  for (const std::string &argument : arguments) wide_arguments.push_back(win32::Widen(argument));
  Expected<win32::OwnedHandle> process =
      ShellStart(program_path, L"runas", win32::JoinCommandLine(wide_arguments), true);
  if (!process) return process.error();
  if (!*process) {
    return Error{0, program_path + " was handed to a program already running: no exit code"};
  }
  DWORD exit_code = 0;
  if (::WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process->get(), &exit_code)) {
    return win32::LastSystemError("no exit code from " + program_path);
  }
  return static_cast<int>(exit_code);
}

}  // namespace lattix::platform
