/*
 * Starts a child process from a list of arguments and then watches, waits for or ends it through
 * its process handle. Spawn fills the state only after the process has started, so an object
 * without state stands for no process, and the other methods check for that first. Terminate and
 * ExitCode both rely on IsRunning to tell a live process from an ended one.
 */
#include "platform/process.h"

#include <windows.h>

#include <algorithm>

#include "command_line.h"
#include "owned_handle.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// What POSIX reports for a process ended by SIGKILL, so callers see one code on both systems.
constexpr UINT kTerminatedExitCode = 128 + 9;

}  // namespace

struct ChildProcess::State {
  win32::OwnedHandle process;
  DWORD id = 0;
};

ChildProcess::ChildProcess() = default;
// Defaulted here, where State is a complete type and can be destroyed.
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess &&other) noexcept = default;
ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept = default;

Expected<ChildProcess> ChildProcess::Spawn(const std::vector<std::string> &argv) {
  if (argv.empty() || argv[0].empty()) return Error{ERROR_INVALID_PARAMETER, "no program to start"};
  std::optional<std::wstring> program = win32::FindProgramFile(argv[0]);
  if (!program) {
    return win32::SystemError("cannot find " + argv[0], ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound);
  }
  std::vector<std::wstring> arguments;
  arguments.reserve(argv.size());
  for (const std::string &argument : argv) arguments.push_back(win32::Widen(argument));
  // Kept in a non-const string because CreateProcessW may write into the command line buffer it is
  // given.
  std::wstring command_line = win32::JoinCommandLine(arguments);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No handle is inherited: the child gets none of our pipes.
  if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    // Read at once, before building the message can make a call that changes the last error.
    const DWORD code = ::GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return win32::SystemError("cannot start " + argv[0], code,
                              missing ? ErrorKind::kNotFound : ErrorKind::kFailed);
  }
  // Owned only so that the unused thread handle is closed on return.
  win32::OwnedHandle thread(started.hThread);
  ChildProcess child;
  child.state_ = std::make_unique<State>();
  child.state_->process = win32::OwnedHandle(started.hProcess);
  child.state_->id = started.dwProcessId;
  return child;
}

bool ChildProcess::IsValid() const { return state_ != nullptr; }

int ChildProcess::Id() const { return state_ ? static_cast<int>(state_->id) : 0; }

// The handle's signal, not the exit code, says whether it ended: a process may exit with 259.
bool ChildProcess::IsRunning() {
  return state_ && ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (!state_) return true;
  // A limit of -5 ms becomes 0, a plain poll; a huge one stops one short of INFINITE, so the wait
  // is bounded.
  const auto millis = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1);
  return ::WaitForSingleObject(state_->process.get(), static_cast<DWORD>(millis)) != WAIT_TIMEOUT;
}

void ChildProcess::Terminate() {
  if (IsRunning()) ::TerminateProcess(state_->process.get(), kTerminatedExitCode);
}

std::optional<int> ChildProcess::ExitCode() {
  // GetExitCodeProcess also succeeds for a running process, so that case is ruled out first.
  if (!state_ || IsRunning()) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(state_->process.get(), &code)) return std::nullopt;
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

}  // namespace lattix::platform
