#include "platform/running_processes.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "owned_handle.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

using win32::OwnedHandle;

// Asked for in this order: what ModulePaths needs first, then what only ends and names the
// process. SYNCHRONIZE always: it tells a running process from an ended one.
constexpr std::array<DWORD, 3> kAccessChoices = {
    PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
    PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
    PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
};
// A snapshot taken while the system list changes may fail with ERROR_BAD_LENGTH; it is taken
// again.
constexpr int kSnapshotAttempts = 10;
constexpr DWORD kLongestPath = 32768;

bool HasEnded(HANDLE process) { return ::WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

OwnedHandle ProcessSnapshot() {
  for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
    OwnedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot || ::GetLastError() != ERROR_BAD_LENGTH) return snapshot;
  }
  return {};
}

// Calls read(buffer, size) with a growing buffer until the text fits; empty when it fails.
template <typename Read>
std::string GrowingRead(Read read) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = read(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A text that fills the buffer may have been cut short.
    if (length < buffer.size() - 1) return win32::Narrow(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= kLongestPath) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ImageName(HANDLE process) {
  return GrowingRead([process](wchar_t *buffer, DWORD size) -> DWORD {
    return ::QueryFullProcessImageNameW(process, 0, buffer, &size) ? size : 0;
  });
}

std::string ModuleName(HANDLE process, HMODULE module) {
  return GrowingRead([process, module](wchar_t *buffer, DWORD size) {
    return ::GetModuleFileNameExW(process, module, buffer, size);
  });
}

// The loader's modules of the process, the main executable first; empty when they cannot be read
// (no right to read its memory, a process still starting, or one of the other width when we are
// 32-bit).
std::vector<HMODULE> LoadedModules(HANDLE process) {
  std::vector<HMODULE> modules(256);
  for (;;) {
    DWORD needed = 0;
    const auto size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!::EnumProcessModulesEx(process, modules.data(), size, &needed, LIST_MODULES_ALL)) {
      return {};
    }
    if (needed <= size) {
      modules.resize(needed / sizeof(HMODULE));
      return modules;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);  // it may load more meanwhile
  }
}

// The failure of the last call about process id: kNotFound once the process is gone.
Error ProcessError(const char *what, ProcessId id) {
  const DWORD code = ::GetLastError();
  return win32::SystemError(
      std::string(what) + " " + std::to_string(id), code,
      code == ERROR_INVALID_PARAMETER ? ErrorKind::kNotFound : ErrorKind::kFailed);
}

// An ended process lives on while others hold handles to it; it is no running process.
Error EndedError(ProcessId id) {
  return Error{ERROR_INVALID_PARAMETER, "process " + std::to_string(id) + " has ended",
               ErrorKind::kNotFound};
}

}  // namespace

Expected<std::vector<ProcessId>> EnumerateProcesses() {
  OwnedHandle snapshot = ProcessSnapshot();
  if (!snapshot) return win32::LastSystemError("cannot take a snapshot of the processes");
  std::vector<ProcessId> ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    ids.push_back(entry.th32ProcessID);
  }
  // The walk ends with ERROR_NO_MORE_FILES; anything else cut the list short.
  if (::GetLastError() != ERROR_NO_MORE_FILES) {
    return win32::LastSystemError("cannot list the processes");
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : id_(other.id_),
      handle_(std::exchange(other.handle_, nullptr)),
      open_(std::exchange(other.open_, false)) {}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept {
  if (this != &other) {
    Close();
    id_ = other.id_;
    handle_ = std::exchange(other.handle_, nullptr);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

void ProcessHandle::Close() {
  if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  open_ = false;
}

Expected<ProcessHandle> ProcessHandle::Open(ProcessId id) {
  if (id == 0) {
    return Error{ERROR_INVALID_PARAMETER, "no process has the identifier 0", ErrorKind::kNotFound};
  }
  for (DWORD access : kAccessChoices) {
    HANDLE raw = ::OpenProcess(access, FALSE, id);
    if (raw == nullptr) {
      if (::GetLastError() == ERROR_ACCESS_DENIED) continue;
      return ProcessError("cannot open process", id);  // no such process
    }
    ProcessHandle process(id, raw);
    if (!process.StillSameProcess()) return EndedError(id);
    return process;
  }
  return ProcessError("cannot open process", id);
}

bool ProcessHandle::StillSameProcess() const { return open_ && !HasEnded(handle_); }

Expected<std::string> ProcessHandle::ImagePath() const {
  if (!open_) return Error{ERROR_INVALID_HANDLE, "no process is open"};
  if (!StillSameProcess()) return EndedError(id_);
  std::string image = ImageName(handle_);
  if (image.empty()) return ProcessError("cannot read the program of process", id_);
  return image;
}

Expected<std::vector<std::string>> ProcessHandle::ModulePaths() const {
  if (!open_) return Error{ERROR_INVALID_HANDLE, "no process is open"};
  if (!StillSameProcess()) return EndedError(id_);
  std::string image = ImageName(handle_);
  if (image.empty()) return ProcessError("cannot read the program of process", id_);
  std::vector<HMODULE> loaded = LoadedModules(handle_);
  if (loaded.empty()) return ProcessError("cannot read the modules of process", id_);
  // The first is the main executable; the others in address order, as POSIX lists its mappings.
  std::sort(loaded.begin() + 1, loaded.end());
  std::vector<std::string> modules{image};
  std::unordered_set<std::string> seen{image};
  for (auto module = loaded.begin() + 1; module != loaded.end(); ++module) {
    std::string path = ModuleName(handle_, *module);
    if (!path.empty() && seen.insert(path).second) modules.push_back(std::move(path));
  }
  if (!StillSameProcess()) return EndedError(id_);
  return modules;
}

Expected<void> ProcessHandle::Terminate(std::uint32_t exit_code) const {
  if (!open_) return Error{ERROR_INVALID_HANDLE, "no process is open"};
  if (!::TerminateProcess(handle_, exit_code)) return ProcessError("cannot end process", id_);
  return {};
}

}  // namespace lattix::platform
