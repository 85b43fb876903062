/*
 * Finds base folders from environment settings first, then from the user database or a
 * conventional path. LocalLowDir builds on HomeDir and passes its error on.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/environment.h"

namespace lattix::platform {

Expected<std::string> ProgramFilesDir() {
  return LocationSetting("LATTIX_PROGRAM_FILES").value_or("/opt");
}

Expected<std::string> HomeDir() {
  std::string home = EnvironmentValue("HOME").value_or("");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  const int code = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  // getpwuid_r returns 0 with a null result when the user has no entry, so the code alone does not
  // prove success.
  if (code == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return Error{code != 0 ? code : ENOENT, "no home folder: HOME is not set and the user has none",
               ErrorKind::kNotFound};
}

Expected<std::string> LocalLowDir() {
  std::string dir = EnvironmentValue("XDG_DATA_HOME").value_or("");
  if (!dir.empty()) return dir;
  const Expected<std::string> home = HomeDir();
  if (!home) return home.error();
  return *home + "/.local/share";
}

}  // namespace lattix::platform
