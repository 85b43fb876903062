#include "platform/elevation.h"

#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace lattix::platform {

bool IsAdministrator() { return geteuid() == 0; }

bool StartElevated(const std::string &program_path, ElevationVerb /*verb*/) {
  if (program_path.empty()) return false;
  std::string launcher = "pkexec";
  std::string program = program_path;
  char *argv[] = {launcher.data(), program.data(), nullptr};
  pid_t child = 0;
  // Not waited for: the caller ends right after, and the elevated copy outlives it.
  return posix_spawnp(&child, launcher.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace lattix::platform
