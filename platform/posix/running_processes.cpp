#include "platform/running_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace lattix::platform {
namespace {

std::string ProcPath(ProcessId id, const char *entry) {
  return "/proc/" + std::to_string(id) + "/" + entry;
}

std::string ReadLink(const std::string &path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The kernel marks a file deleted or replaced since it was mapped; Windows reports such a module
// by the path it was loaded from, and so do we.
std::string WithoutDeletedMark(std::string path) {
  constexpr std::string_view kMark = " (deleted)";
  if (path.size() > kMark.size() && path.ends_with(kMark)) path.resize(path.size() - kMark.size());
  return path;
}

std::string ExecutablePath(ProcessId id) {
  return WithoutDeletedMark(ReadLink(ProcPath(id, "exe")));
}

std::optional<ProcessId> ParseProcessId(const char *name) {
  ProcessId id = 0;
  const char *end = name + std::char_traits<char>::length(name);
  auto [last, error] = std::from_chars(name, end, id);
  if (error != std::errc() || last != end || name == end) return std::nullopt;
  return id;
}

// The path of one /proc/<pid>/maps line when it maps a file that may execute: empty for
// anonymous and special mappings and for files mapped as data only.
// A line: address perms offset dev inode [path]; the path may hold blanks.
std::string ExecutableMappingPath(const std::string &line) {
  std::size_t position = 0;
  for (int field = 0; field < 5; ++field) {
    position = line.find_first_not_of(' ', position);
    if (position == std::string::npos) return {};
    std::size_t end = line.find(' ', position);
    if (end == std::string::npos) return {};
    std::string_view value(line.data() + position, end - position);
    if (field == 1 && value.find('x') == std::string_view::npos) return {};
    if (field == 4 && value == "0") return {};
    position = end;
  }
  position = line.find_first_not_of(' ', position);
  if (position == std::string::npos || line[position] != '/') return {};
  return WithoutDeletedMark(line.substr(position));
}

int OpenPidDescriptor(ProcessId id) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0));
#else
  (void)id;
  errno = ENOSYS;
  return -1;
#endif
}

int SendSignal(ProcessId id, int descriptor, int signal_number) {
#ifdef SYS_pidfd_send_signal
  if (descriptor >= 0) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, descriptor, signal_number, nullptr, 0));
  }
#else
  (void)descriptor;
#endif
  return kill(static_cast<pid_t>(id), signal_number);
}

// The failure of the last call about process id: kNotFound once the process is gone.
Error ProcessError(const char *what, ProcessId id) {
  const int code = errno;
  return Error{code, std::string(what) + " " + std::to_string(id),
               code == ESRCH || code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed};
}

}  // namespace

Expected<std::vector<ProcessId>> EnumerateProcesses() {
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return Error{errno, "cannot list the processes in /proc"};
  std::vector<ProcessId> ids;
  while (const dirent *entry = readdir(proc)) {
    if (auto id = ParseProcessId(entry->d_name)) ids.push_back(*id);
  }
  closedir(proc);
  std::sort(ids.begin(), ids.end());
  return ids;
}

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : id_(other.id_),
      descriptor_(std::exchange(other.descriptor_, -1)),
      open_(std::exchange(other.open_, false)) {}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept {
  if (this != &other) {
    Close();
    id_ = other.id_;
    descriptor_ = std::exchange(other.descriptor_, -1);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

void ProcessHandle::Close() {
  if (descriptor_ >= 0) close(std::exchange(descriptor_, -1));
  open_ = false;
}

Expected<ProcessHandle> ProcessHandle::Open(ProcessId id) {
  if (id == 0) return Error{ESRCH, "no process has the identifier 0", ErrorKind::kNotFound};
  int descriptor = OpenPidDescriptor(id);
  if (descriptor < 0) {
    // Kernels without pidfds: fall back to the bare identifier.
    if (errno != ENOSYS || kill(static_cast<pid_t>(id), 0) != 0) {
      return ProcessError("cannot open process", id);
    }
  }
  return ProcessHandle(id, descriptor);
}

// What was read from /proc/<pid> belongs to our process only if it is still alive afterwards:
// an identifier is not reused while its process (or its zombie) exists.
bool ProcessHandle::StillSameProcess() const {
  return open_ && SendSignal(id_, descriptor_, 0) == 0;
}

Expected<std::string> ProcessHandle::ImagePath() const {
  if (!open_) return Error{EBADF, "no process is open"};
  std::string image = ExecutablePath(id_);
  if (image.empty()) return ProcessError("cannot read the program of process", id_);
  if (!StillSameProcess()) return ProcessError("cannot read the program of process", id_);
  return image;
}

Expected<std::vector<std::string>> ProcessHandle::ModulePaths() const {
  if (!open_) return Error{EBADF, "no process is open"};
  std::string image = ExecutablePath(id_);
  if (image.empty()) return ProcessError("cannot read the program of process", id_);
  std::ifstream maps(ProcPath(id_, "maps"));
  if (!maps) return ProcessError("cannot read the mappings of process", id_);
  std::vector<std::string> modules{image};
  std::unordered_set<std::string> seen{image};
  std::string line;
  while (std::getline(maps, line)) {
    std::string path = ExecutableMappingPath(line);
    if (!path.empty() && seen.insert(path).second) modules.push_back(std::move(path));
  }
  if (!StillSameProcess()) return ProcessError("cannot read the mappings of process", id_);
  return modules;
}

Expected<void> ProcessHandle::Terminate(std::uint32_t /*exit_code*/) const {
  if (!open_) return Error{EBADF, "no process is open"};
  if (SendSignal(id_, descriptor_, SIGKILL) != 0) return ProcessError("cannot end process", id_);
  return {};
}

}  // namespace lattix::platform
