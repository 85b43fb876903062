#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/environment.h"

namespace lattix::platform {
namespace {

std::optional<std::string> Fail(Error *error, int code, std::string what) {
  if (error != nullptr) *error = Error{code, std::move(what)};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RuntimeDir(Error *error) {
  std::string dir = LocationSetting("LATTIX_RUNTIME_DIR").value_or("");
  if (dir.empty()) {
    std::string xdg = EnvironmentValue("XDG_RUNTIME_DIR").value_or("");
    dir = !xdg.empty() ? xdg + "/lattix" : "/tmp/lattix-" + std::to_string(getuid());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(error, errno, "cannot create the runtime dir " + dir);
  }
  // lstat: a symbolic link planted in a shared folder must not redirect our pipes.
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return Fail(error, errno, "cannot inspect " + dir);
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return Fail(error, EPERM, dir + " is not a directory of this user");
  }
  if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return Fail(error, errno, "cannot restrict " + dir);
  }
  return dir;
}

}  // namespace lattix::platform
