#include "platform/own_program.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lattix::platform {

std::string OwnProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool DeleteOwnProgramFile() {
  std::string path = OwnProgramPath();
  struct stat own {};
  struct stat named {};
  // Only the very file we run from: once it is gone the link text no longer names it.
  if (path.empty() || stat("/proc/self/exe", &own) != 0 || lstat(path.c_str(), &named) != 0 ||
      own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
    return false;
  }
  return unlink(path.c_str()) == 0;
}

}  // namespace lattix::platform
