#include "platform/elevation.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/environment.h"
#include "platform/known_folders.h"

extern char **environ;

namespace lattix::platform {
namespace {

constexpr std::string_view kLauncher = "pkexec";
// pkexec wants an absolute program path; env is where Debian and its relatives keep it.
constexpr std::string_view kEnvProgram = "/usr/bin/env";

constexpr std::array<std::string_view, 11> kCarriedNames = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",    "XDG_RUNTIME_DIR", "LANG", "LANGUAGE",
    "HOME",    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "USER",            "LOGNAME"};
constexpr std::array<std::string_view, 2> kCarriedPrefixes = {"LC_", "LATTIX_"};

bool IsPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

// The home folder of the user database entry of uid; empty when there is none.
std::string HomeOfUser(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

// Starts the elevated command; the process id, or nothing.
std::optional<pid_t> Spawn(const std::string &program, const std::vector<std::string> &arguments) {
  std::optional<std::vector<std::string>> command =
      ElevatedCommand(program, arguments, ProcessEnvironment());
  if (!command) return std::nullopt;
  std::vector<char *> argv;
  for (std::string &part : *command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return child;
}

}  // namespace

bool IsAdministrator() { return geteuid() == 0; }

bool IsCarriedSetting(std::string_view name) {
  if (!IsPlainName(name)) return false;
  if (std::find(kCarriedNames.begin(), kCarriedNames.end(), name) != kCarriedNames.end()) {
    return true;
  }
  return std::any_of(kCarriedPrefixes.begin(), kCarriedPrefixes.end(), [&](std::string_view prefix) {
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
  });
}

std::optional<std::vector<std::string>> ElevatedCommand(
    const std::string &program, const std::vector<std::string> &arguments,
    const std::vector<std::string> &environment) {
  if (program.empty() || program.front() != '/' || program.find('=') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string> command = {std::string(kLauncher), std::string(kEnvProgram)};
  bool has_home = false;
  for (const std::string &entry : environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (!IsCarriedSetting(name)) continue;
    has_home = has_home || name == "HOME";
    command.push_back(entry);
  }
  if (!has_home) {
    std::string home = HomeDir();
    if (!home.empty()) command.push_back("HOME=" + home);
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

void UseInvokingUsersHome() {
  if (geteuid() != 0) return;
  const std::optional<std::string> sudo_uid = EnvironmentValue("SUDO_UID");
  if (!sudo_uid || sudo_uid->empty() ||
      sudo_uid->find_first_not_of("0123456789") != std::string::npos || sudo_uid->size() > 9) {
    return;
  }
  const auto uid = static_cast<uid_t>(std::stoul(*sudo_uid));
  if (uid == 0) return;
  const std::optional<std::string> home = EnvironmentValue("HOME");
  if (home && !home->empty() && *home != HomeOfUser(0)) return;
  const std::string users_home = HomeOfUser(uid);
  if (!users_home.empty()) SetEnvironmentValue("HOME", users_home.c_str());
}

bool StartElevated(const std::string &program_path, ElevationVerb /*verb*/) {
  // Not waited for: the caller ends right after, and the elevated copy outlives it.
  return Spawn(program_path, {}).has_value();
}

std::optional<int> RunElevated(const std::string &program_path,
                               const std::vector<std::string> &arguments) {
  std::optional<pid_t> child = Spawn(program_path, arguments);
  if (!child) return std::nullopt;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(*child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != *child || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace lattix::platform
