/*
 * Finds the running executable through /proc/self/exe and can unlink its file, which does not
 * disturb the running process.
 */
#include "platform/own_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lattix::platform {

Expected<std::string> OwnProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      const int code = errno;
      return Error{code, std::string("cannot read /proc/self/exe: ") + std::strerror(code)};
    }
    // readlink cuts a long path without an error, so a completely filled buffer may hold only part
    // of it: 256 bytes read into 256 means another try with 512.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

Expected<void> DeleteOwnProgramFile() {
  const Expected<std::string> path = OwnProgramPath();
  if (!path) return path.error();
  // stat follows the link to the running file, while lstat does not follow a symbolic link now
  // standing at that path, so such a link never matches.
  struct stat own {};
  struct stat named {};
  // Only the very file we run from: once it is gone the link text no longer names it.
  if (stat("/proc/self/exe", &own) != 0 || lstat(path->c_str(), &named) != 0 ||
      own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
    return Error{ENOENT, *path + " is no longer the running program's file", ErrorKind::kNotFound};
  }
  if (unlink(path->c_str()) != 0) {
    const int code = errno;
    return Error{code, "cannot remove " + *path + ": " + std::strerror(code)};
  }
  return {};
}

}  // namespace lattix::platform
