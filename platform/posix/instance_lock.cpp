#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/runtime_dir.h"

namespace lattix::platform {
namespace {

// The lock file: "<name>.lock" in the runtime dir. That folder is this user's alone (0700, and
// RuntimeDir refuses one that another user made or that is not a real directory), so nobody
// else can create the file first or lock it in our place, as anyone could bind an abstract
// socket name.
Expected<std::string> LockPath(std::string_view lock_name) {
  if (lock_name.empty() || lock_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return Error{EINVAL, "invalid lock name"};
  }
  Expected<std::string> dir = RuntimeDir();
  if (!dir) return dir.error();
  return *dir + "/" + std::string(lock_name) + ".lock";
}

// Only a regular file of this user is our lock file: not a FIFO, device or socket put there in
// its place.
bool IsOwnRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// The whole file, write-locked; l_pid must be 0 for open-file-description locks.
struct flock WholeFileWriteLock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  return lock;
}

}  // namespace

Expected<InstanceLock> InstanceLock::Acquire(std::string_view lock_name) {
  const Expected<std::string> path = LockPath(lock_name);
  if (!path) return path.error();
  // No symbolic link followed, no wait on a FIFO; close-on-exec, so module hosts started by the
  // service never keep the lock alive.
  const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return Error{errno, "cannot open the lock file " + *path};
  InstanceLock opened(fd);  // closes the file on every way out below
  if (!IsOwnRegularFile(fd)) return Error{EPERM, *path + " is not a regular file of this user"};
  // An open-file-description lock: it belongs to this open file, not to the process, so a second
  // open in the same process is refused too, and the kernel drops it when the last descriptor of
  // the file goes (the process ends, or crashes). The file itself stays: removing it would let a
  // new owner lock a fresh file while another still holds the old one.
  struct flock lock = WholeFileWriteLock();
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int code = errno;
    const bool held = code == EAGAIN || code == EACCES;
    return Error{code, held ? "another process holds the lock " + *path : "cannot lock " + *path,
                 held ? ErrorKind::kBusy : ErrorKind::kFailed};
  }
  return opened;
}

bool InstanceLock::IsHeld(std::string_view lock_name) {
  const Expected<std::string> path = LockPath(lock_name);
  if (!path) return false;
  // Read-only and never created: a missing file is a lock nobody holds.
  const int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const InstanceLock opened(fd);
  if (!IsOwnRegularFile(fd)) return false;
  // Asks whether the lock could be taken, without taking it: a lock taken even briefly would
  // keep its real owner from starting at that moment.
  struct flock probe = WholeFileWriteLock();
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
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
  // Closing the only descriptor of the open file releases the lock.
  if (handle_ >= 0) close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace lattix::platform
