/*
 * Picks the runtime folder from a setting, XDG_RUNTIME_DIR or a per-user name under /tmp, creates
 * it if missing, and returns its path only after checking its type, owner and mode.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/environment.h"

namespace lattix::platform {

Expected<std::string> RuntimeDir() {
  std::string dir = LocationSetting("LATTIX_RUNTIME_DIR").value_or("");
  if (dir.empty()) {
    std::string xdg = EnvironmentValue("XDG_RUNTIME_DIR").value_or("");
    dir = !xdg.empty() ? xdg + "/lattix" : "/tmp/lattix-" + std::to_string(getuid());
  }
  // An existing entry is accepted here because the checks below judge whatever already stands at
  // that path.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{errno, "cannot create the runtime dir " + dir};
  }
  // lstat: a symbolic link planted in a shared folder must not redirect our pipes.
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return Error{errno, "cannot inspect " + dir};
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return Error{EPERM, dir + " is not a directory of this user"};
  }
  // Any group or other bit, as in mode 0755, brings the folder back to 0700.
  if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return Error{errno, "cannot restrict " + dir};
  }
  return dir;
}

}  // namespace lattix::platform
