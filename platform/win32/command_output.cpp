#include "platform/command_output.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "command_line.h"
#include "owned_handle.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// What POSIX reports for a process ended by SIGKILL, as ChildProcess::Terminate gives it.
constexpr UINT kTerminatedExitCode = 128 + 9;
// TerminateProcess only starts the end: how long to wait for the process to be gone.
constexpr DWORD kTerminationWaitMs = 5000;

DWORD RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

// The child ends with its owner: killed when it still runs, and waited for.
class Child {
 public:
  explicit Child(HANDLE process) : process_(process) {}
  ~Child() {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.get(), kTerminatedExitCode);
      ::WaitForSingleObject(process_.get(), kTerminationWaitMs);
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  HANDLE get() const { return process_.get(); }

 private:
  win32::OwnedHandle process_;
};

// The output pipe: our end overlapped, so that no read outlasts the limit even while a grandchild
// keeps the child's end open (an anonymous pipe can only be read blocking); the child's end
// inheritable.
struct OutputPipe {
  win32::OwnedHandle ours;
  win32::OwnedHandle theirs;
};

Expected<OutputPipe> MakeOutputPipe() {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::wstring name =
        L"\\\\.\\pipe\\lattix_output_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
        std::to_wstring(serial++) + L"_" + std::to_wstring(::GetTickCount64());
    // One instance, first of its name: nobody else can be, or become, the other end.
    win32::OwnedHandle ours(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, nullptr));
    if (!ours) {
      if (::GetLastError() == ERROR_ACCESS_DENIED) continue;  // the name is taken
      return win32::LastSystemError("no pipe");
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    win32::OwnedHandle theirs(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!theirs) return win32::LastSystemError("no pipe");
    return OutputPipe{std::move(ours), std::move(theirs)};
  }
  return win32::SystemError("no pipe", ERROR_ACCESS_DENIED);
}

// Hands the child only the handles named: one started elsewhere at the same time inherits none
// of them (else it could hold our pipe open and delay its end of file).
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(get(), 1, 0, &size)) return;
    initialized_ = true;
    ok_ = ::UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritOnly() {
    if (initialized_) ::DeleteProcThreadAttributeList(get());
  }
  InheritOnly(const InheritOnly &) = delete;
  InheritOnly &operator=(const InheritOnly &) = delete;
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  bool ok_ = false;
};

enum class ReadEnd { kEndOfFile, kTimedOut, kFailed };

// Reads until every writer has closed, the deadline passes or the pipe fails (its code in
// *failure).
ReadEnd ReadAll(HANDLE pipe, std::chrono::steady_clock::time_point deadline, std::size_t max_output,
                std::string &output, DWORD *failure) {
  win32::OwnedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    *failure = ::GetLastError();
    return ReadEnd::kFailed;
  }
  std::array<char, 4096> buffer;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) return ReadEnd::kEndOfFile;
      if (error != ERROR_IO_PENDING) {
        *failure = error;
        return ReadEnd::kFailed;
      }
      if (::WaitForSingleObject(event.get(), RemainingMs(deadline)) != WAIT_OBJECT_0) {
        // The read must be over before its buffer and event go.
        DWORD ignored = 0;
        ::CancelIoEx(pipe, &overlapped);
        ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
        return ReadEnd::kTimedOut;
      }
    }
    DWORD got = 0;
    if (!::GetOverlappedResult(pipe, &overlapped, &got, FALSE)) {
      *failure = ::GetLastError();
      return *failure == ERROR_BROKEN_PIPE ? ReadEnd::kEndOfFile : ReadEnd::kFailed;
    }
    const std::size_t room = max_output - std::min(max_output, output.size());
    output.append(buffer.data(), std::min<std::size_t>(room, got));
  }
}

Error TimedOut(const std::string &program) {
  return Error{WAIT_TIMEOUT, program + " did not finish in time", ErrorKind::kTimedOut};
}

}  // namespace

Expected<CommandOutput> RunForOutput(const std::vector<std::string> &argv,
                                     std::chrono::milliseconds limit, std::size_t max_output) {
  if (argv.empty() || argv[0].empty()) return Error{ERROR_INVALID_PARAMETER, "no program to start"};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::optional<std::wstring> program = win32::FindProgramFile(argv[0]);
  if (!program) {
    return Error{ERROR_FILE_NOT_FOUND, "cannot start " + argv[0] + ": not found",
                 ErrorKind::kNotFound};
  }
  Expected<OutputPipe> pipe = MakeOutputPipe();
  if (!pipe) return pipe.error();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win32::OwnedHandle null_input(::CreateFileW(L"NUL", GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                              OPEN_EXISTING, 0, nullptr));
  if (!null_input) return win32::LastSystemError("cannot open the null device");

  std::vector<std::wstring> arguments;
  arguments.reserve(argv.size());
  for (const std::string &argument : argv) arguments.push_back(win32::Widen(argument));
  std::wstring command_line = win32::JoinCommandLine(arguments);

  InheritOnly inherited({null_input.get(), pipe->theirs.get()});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = pipe->theirs.get();
  startup.StartupInfo.hStdError = pipe->theirs.get();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  // Without the list (a system that lacks it) the child still gets the right streams.
  if (inherited.ok()) {
    startup.lpAttributeList = inherited.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
  }
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &started)) {
    const DWORD code = ::GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return win32::SystemError("cannot start " + argv[0], code,
                              missing ? ErrorKind::kNotFound : ErrorKind::kFailed);
  }
  win32::OwnedHandle thread(started.hThread);
  Child child(started.hProcess);
  // Ours close so that the end of the child's output reads as end of file.
  pipe->theirs.Reset();
  null_input.Reset();

  CommandOutput result;
  DWORD read_failure = 0;
  switch (ReadAll(pipe->ours.get(), deadline, max_output, result.output, &read_failure)) {
    case ReadEnd::kEndOfFile:
      break;
    case ReadEnd::kTimedOut:
      return TimedOut(argv[0]);  // Child's destructor ends it
    case ReadEnd::kFailed:
      return win32::SystemError("cannot read the output of " + argv[0], read_failure);
  }
  // The output ended, yet a child that handed its stream on may still run: wait within the limit.
  if (::WaitForSingleObject(child.get(), RemainingMs(deadline)) != WAIT_OBJECT_0) {
    return TimedOut(argv[0]);
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.get(), &code)) {
    return win32::LastSystemError("no exit code from " + argv[0]);
  }
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace lattix::platform
