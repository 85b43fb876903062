/*
 * Queries, stops and removes system services by running systemctl as a child process. A service
 * name is first turned into a unit name, then RunSystemctl collects the exit code and output,
 * which the callers turn into a state or an Error. Nothing is remembered between calls, so every
 * question about a unit starts a new systemctl. Removal also deletes the unit file itself, between
 * two systemctl runs.
 */
#include "platform/system_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/environment.h"

extern char **environ;

namespace lattix::platform {
namespace {

// systemctl talks to systemd over D-Bus; a hung bus must not hang the caller.
constexpr std::chrono::seconds kSystemctlTimeLimit{10};

// Spaces become dashes and letters lower case: "My Service" gives "my-service.service". Names that
// differ only in these ways share one unit.
std::string UnitName(const std::string &service_name) {
  std::string unit;
  for (char c : service_name) {
    unit += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return unit + ".service";
}

// Owns one descriptor and cannot be copied, so two objects never close the same number.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int Get() const { return fd_; }
  // Leaves -1 behind, so the destructor does nothing after an early Reset.
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions &) = delete;
  SpawnFileActions &operator=(const SpawnFileActions &) = delete;
  posix_spawn_file_actions_t *Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The exit code stays -1 unless the child exited by itself; death by a signal leaves it so.
struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs systemctl with the given arguments (no shell) and collects its standard output. A
// failure when it cannot be started or does not end within the time limit.
Expected<CommandResult> RunSystemctl(std::initializer_list<std::string> arguments) {
  std::string program = LocationSetting("LATTIX_SYSTEMCTL").value_or("systemctl");
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments);
  // These pointers lead into the strings of words, which must stay unchanged until the spawn is
  // done.
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps both original ends out of the child; the copy that dup2 makes on
  // descriptor 1 loses that flag and stays open.
  if (pipe2(ends, O_CLOEXEC) != 0) return Error{errno, "no pipe for " + program};
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);
  SpawnFileActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.Get(), write_end.Get(), 1);
  posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawnp returns its error code instead of setting errno, and searches PATH when the
  // program name holds no slash.
  if (const int code =
          posix_spawnp(&child, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
      code != 0) {
    return Error{code, "cannot start " + program + ": " + std::strerror(code),
                 code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed};
  }
  // While our own copy of the writing end is open, the read below could never see the end of the
  // output, and each run would last until the time limit.
  write_end.Reset();

  CommandResult result;
  auto deadline = std::chrono::steady_clock::now() + kSystemctlTimeLimit;
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left counts as 0 and ends the wait.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{read_end.Get(), POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // A poll that timed out or failed goes back to the top, where the deadline check decides
    // whether to go on.
    if (polled <= 0) continue;
    char chunk[512];
    ssize_t count = read(read_end.Get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // Zero means that no writer holds the pipe any longer, normally because the child has ended.
    if (count <= 0) break;
    result.output.append(chunk, static_cast<std::size_t>(count));
  }
  // The kill must come before waitpid, which would otherwise wait for a child that hangs. The wait
  // itself is needed after a kill too, or the child would remain a zombie.
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return Error{ETIMEDOUT, program + " did not finish in time", ErrorKind::kTimedOut};
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// systemctl ends its answer with a newline; "active\n" must become "active" because the callers
// compare whole words.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  return text.substr(first);
}

// The failure of a systemctl that ran but did not end well.
Error Refused(const std::string &what, const CommandResult &result) {
  // The code is 0 because no system call failed; the exit code goes into the text.
  return Error{0, what + ": systemctl ended with " + std::to_string(result.exit_code)};
}

// One property of the unit as `systemctl show` reports it.
Expected<std::string> UnitProperty(const std::string &unit, const std::string &property) {
  // With --value only the value is printed, without the "ActiveState=" before it.
  Expected<CommandResult> result =
      RunSystemctl({"show", "--property=" + property, "--value", unit});
  if (!result) return result.error();
  if (result->exit_code != 0) return Refused("cannot read " + property + " of " + unit, *result);
  return Trimmed(std::move(result->output));
}

// A failed unit no longer runs and so counts as stopped, while one that reloads still counts as
// running. Any word not listed becomes kOther.
ServiceState StateFromActiveState(const std::string &active_state) {
  if (active_state == "inactive" || active_state == "failed") return ServiceState::kStopped;
  if (active_state == "deactivating") return ServiceState::kStopPending;
  if (active_state == "activating") return ServiceState::kStartPending;
  if (active_state == "active" || active_state == "reloading") return ServiceState::kRunning;
  return ServiceState::kOther;
}

}  // namespace

// A unit that systemd knows but could not load properly still counts as existing; only "not-found"
// or an empty answer rules it out.
bool ServiceExists(const std::string &service_name) {
  auto load_state = UnitProperty(UnitName(service_name), "LoadState");
  return load_state && !load_state->empty() && *load_state != "not-found";
}

Expected<ServiceStatus> QueryServiceState(const std::string &service_name) {
  const std::string unit = UnitName(service_name);
  Expected<std::string> active_state = UnitProperty(unit, "ActiveState");
  if (!active_state) return active_state.error();
  if (active_state->empty()) return Error{0, "systemd gives no state for " + unit};
  return ServiceStatus{StateFromActiveState(*active_state), kServiceWaitHintMs};
}

// With --no-block systemctl returns once the stop is queued, so the state returned here may still
// be running or stop pending.
Expected<ServiceStatus> SendServiceStop(const std::string &service_name) {
  const std::string unit = UnitName(service_name);
  Expected<CommandResult> result = RunSystemctl({"stop", "--no-block", unit});
  if (!result) return result.error();
  if (result->exit_code != 0) return Refused("cannot stop " + unit, *result);
  return QueryServiceState(service_name);
}

// The unit is disabled while its file still exists, since systemctl reads the file's install
// section to find the links to take away. The reload comes after the removal, so that systemd
// notices the file is gone. Only the file's removal decides the result.
Expected<void> RemoveService(const std::string &service_name) {
  std::string unit = UnitName(service_name);
  if (!ServiceExists(service_name))
    return Error{ENOENT, "no service " + unit, ErrorKind::kNotFound};
  (void)RunSystemctl({"disable", unit});
  std::string unit_file = LocationSetting("LATTIX_SYSTEMD_UNIT_DIR").value_or("/etc/systemd/system") + "/" + unit;
  // lstat looks at the entry itself, so a symbolic link is unlinked and its target stays.
  struct stat info {};
  Expected<void> removed;
  if (lstat(unit_file.c_str(), &info) != 0) {
    removed = Error{errno, "cannot inspect " + unit_file + ": " + std::strerror(errno)};
  } else if (S_ISDIR(info.st_mode)) {
    removed = Error{EISDIR, unit_file + " is a folder"};
  } else if (unlink(unit_file.c_str()) != 0) {
    removed = Error{errno, "cannot remove " + unit_file + ": " + std::strerror(errno)};
  }
  (void)RunSystemctl({"daemon-reload"});
  return removed;
}

}  // namespace lattix::platform
