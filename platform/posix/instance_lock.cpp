#include "platform/instance_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace lattix::platform {
namespace {

// Abstract names are shared by every user of a network namespace: without the uid, the first
// user's service would keep every other user's from starting.
std::string UserLockName(std::string_view lock_name) {
  return std::string(lock_name) + "." + std::to_string(geteuid());
}

// The columns of /proc/net/unix before the path: Num RefCount Protocol Flags Type St Inode.
constexpr int kColumnsBeforePath = 7;

// The path column of one line of /proc/net/unix (abstract names start with "@"); empty for an
// unbound socket.
std::string_view PathColumn(std::string_view line) {
  for (int column = 0; column < kColumnsBeforePath; ++column) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    const std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) return {};
    line.remove_prefix(end);
  }
  const std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

}  // namespace

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view lock_name) {
  const std::string name = UserLockName(lock_name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The abstract namespace: a leading zero byte, then the name (no file, per network namespace).
  if (name.empty() || name.size() + 1 > sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Close-on-exec: module hosts started by the service must not keep the lock alive.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
    close(fd);
    return std::nullopt;
  }
  return InstanceLock(fd);
}

bool InstanceLock::IsHeld(std::string_view lock_name) {
  // The table lists the sockets of this network namespace, the same scope as the lock itself.
  const std::string wanted = "@" + UserLockName(lock_name);
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    if (PathColumn(line) == wanted) return true;
  }
  return false;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::InstanceLock(InstanceLock &&other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InstanceLock &InstanceLock::operator=(InstanceLock &&other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void InstanceLock::Release() {
  if (handle_ >= 0) close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace lattix::platform
