#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/environment.h"

namespace lattix::platform {

std::string ProgramFilesDir() {
  return LocationSetting("LATTIX_PROGRAM_FILES").value_or("/opt");
}

std::string HomeDir() {
  std::string home = EnvironmentValue("HOME").value_or("");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::string LocalLowDir() {
  std::string dir = EnvironmentValue("XDG_DATA_HOME").value_or("");
  if (!dir.empty()) return dir;
  std::string home = HomeDir();
  return home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace lattix::platform
