/*
 * Starts programs as root through pkexec and tells whether this process already has root rights.
 * StartElevated and RunElevated share Spawn, which gets its command line from ElevatedCommand; the
 * first returns once the launcher has started, the second waits for its exit code.
 */
#include "platform/elevation.h"

#include <spawn.h>
#include <sys/auxv.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"

extern char **environ;

namespace lattix::platform {
namespace {

constexpr std::string_view kLauncher = "pkexec";

// Starts the elevated command; its process id.
Expected<pid_t> Spawn(const std::string &program, const std::vector<std::string> &arguments) {
  std::optional<std::vector<std::string>> command = ElevatedCommand(program, arguments);
  if (!command) return Error{EINVAL, "cannot elevate " + program + ": not an absolute path"};
  std::vector<char *> argv;
  // The pointers lead into the strings of command, which therefore has to stay unchanged until the
  // spawn call returns.
  for (std::string &part : *command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int code = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (code != 0) {
    return Error{code, "cannot start " + std::string(kLauncher) + ": " + std::strerror(code),
                 code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed};
  }
  return child;
}

}  // namespace

bool IsAdministrator() { return geteuid() == 0; }

bool ElevatedCopyKeepsTheUser() { return false; }

bool RunsOnBehalfOfAnotherUser() {
  if (geteuid() != 0) return false;
  // pkexec names the user it acts for; a set-id start runs in secure-execution mode.
  return EnvironmentValue("PKEXEC_UID").has_value() || getauxval(AT_SECURE) != 0;
}

std::optional<std::vector<std::string>> ElevatedCommand(const std::string &program,
                                                        const std::vector<std::string> &arguments) {
  // A relative name would leave it to a search path which program gets root rights. The empty case
  // is tested first because front() needs a character.
  if (program.empty() || program.front() != '/') return std::nullopt;
  std::vector<std::string> command = {std::string(kLauncher), program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

Expected<void> StartElevated(const std::string &program_path, ElevationVerb /*verb*/) {
  // Not waited for: the caller ends right after, and the elevated copy outlives it.
  Expected<pid_t> child = Spawn(program_path, {});
  // Success means that the launcher started. A refused or cancelled authorization comes later and
  // is not reported here.
  if (!child) return child.error();
  return {};
}

Expected<int> RunElevated(const std::string &program_path,
                          const std::vector<std::string> &arguments) {
  Expected<pid_t> child = Spawn(program_path, arguments);
  if (!child) return child.error();
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(*child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != *child) return Error{errno, "cannot wait for " + std::string(kLauncher)};
  // After a signal there is no exit code to return, so this is an error and not a number the
  // caller could take for the program's own result.
  if (!WIFEXITED(status)) {
    return Error{0,
                 std::string(kLauncher) + " ended by signal " + std::to_string(WTERMSIG(status))};
  }
  return WEXITSTATUS(status);
}

}  // namespace lattix::platform
