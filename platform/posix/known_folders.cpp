#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/environment.h"

namespace lattix::platform {
namespace {

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string ProgramFilesDir() {
  return LocationSetting("LATTIX_PROGRAM_FILES").value_or("/opt");
}

std::string HomeDir() {
  std::string home = Env("HOME");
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
  std::string dir = Env("XDG_DATA_HOME");
  if (!dir.empty()) return dir;
  std::string home = HomeDir();
  return home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace lattix::platform
