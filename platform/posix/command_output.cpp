/*
 * Runs a program without a shell and collects its standard output and error, interleaved in one
 * string, within a single time limit. One deadline is fixed on entry and covers both phases:
 * reading the pipe until end of file, then polling for the exit code. Descriptor, SpawnActions and
 * Child own the resources, so an early return closes the pipe, and once the child has started,
 * also kills and reaps it.
 */
#include "platform/command_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "descriptor.h"

extern char **environ;

namespace lattix::platform {
namespace {

// The destroy call must be paired with a successful init, so ok_ records whether there is
// something to destroy. Copying is off because two owners would destroy the same actions twice.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions &) = delete;
  SpawnActions &operator=(const SpawnActions &) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// The child is always reaped: killed first when it still runs as its owner goes.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      Wait(true);
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // The exit code (128 + signal when a signal ended it) once it has ended.
  std::optional<int> Wait(bool block) {
    // Once the child is reaped its process id may be reused, so the stored status is returned and
    // waitpid is not called again. This makes repeated calls harmless.
    if (status_) return status_;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
      // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    } else if (r < 0) {
      // waitpid has failed for good, for instance because the child was already reaped elsewhere.
      // Storing -1 ends the waiting loops and keeps the destructor from signalling that process
      // id.
      status_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// Clamped at 0 because poll takes a negative timeout as "wait forever". The cast drops fractions,
// so less than one millisecond left already counts as 0.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

Error TimedOut(const std::string &program) {
  return Error{ETIMEDOUT, program + " did not finish in time", ErrorKind::kTimedOut};
}

}  // namespace

Expected<CommandOutput> RunForOutput(const std::vector<std::string> &argv,
                                     std::chrono::milliseconds limit, std::size_t max_output) {
  if (argv.empty() || argv[0].empty()) return Error{EINVAL, "no program to start"};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int ends[2];
  // Close-on-exec keeps both ends out of other children started meanwhile; an inherited write end
  // would hold back the end of file. The copies made by dup2 for the child's streams 1 and 2 do
  // not carry the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    const int code = errno;
    return Error{code, std::string("no pipe: ") + std::strerror(code)};
  }
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);

  SpawnActions actions;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2) != 0) {
    return Error{0, "cannot prepare the child's streams"};
  }
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  if (code != 0) {
    return Error{code, "cannot start " + argv[0] + ": " + std::strerror(code),
                 code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed};
  }
  Child child(pid);
  CommandOutput result;
  // Ours closes so that the end of the child's output reads as end of file.
  write_end = Descriptor();

  std::array<char, 4096> buffer;
  for (;;) {
    pollfd entry{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return TimedOut(argv[0]);  // Child's destructor kills and reaps it
    const ssize_t got = ::read(read_end.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Output beyond max_output is read but dropped, so the child does not block on a full pipe.
    // With a maximum of 5000 and two reads of 4096 bytes, the second has room for 904.
    const std::size_t room = max_output - std::min(max_output, result.output.size());
    result.output.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
  }
  // The output ended, yet a child that handed its stream on may still run: wait within the limit.
  while (!child.Wait(false)) {
    if (RemainingMs(deadline) == 0) return TimedOut(argv[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.exit_code = *child.Wait(false);
  return result;
}

}  // namespace lattix::platform
