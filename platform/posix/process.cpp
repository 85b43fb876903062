#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char **environ;

namespace lattix::platform {

struct ChildProcess::State {
  explicit State(pid_t started) : pid(started) {}

  // Collects the exit status once; waitpid may not be called again after that.
  bool Poll() {
    if (status) return true;
    int raw = 0;
    pid_t r;
    do {
      r = waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : raw;
      return true;
    }
    if (r < 0) status = -1;  // not our child any more: nothing to wait for
    return r < 0;
  }

  const pid_t pid;
  std::mutex mutex;  // waitpid from one thread at a time
  std::optional<int> status;
};

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess &&other) noexcept = default;
ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept = default;

Expected<ChildProcess> ChildProcess::Spawn(const std::vector<std::string> &argv) {
  if (argv.empty() || argv[0].empty()) return Error{EINVAL, "no program to start"};
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without "/", as a launcher does.
  int code = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (code != 0) {
    return Error{code, "cannot start " + argv[0],
                 code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed};
  }
  ChildProcess child;
  child.state_ = std::make_unique<State>(pid);
  return child;
}

bool ChildProcess::IsValid() const { return state_ != nullptr; }

int ChildProcess::Id() const { return state_ ? static_cast<int>(state_->pid) : 0; }

bool ChildProcess::IsRunning() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->Poll();
}

bool ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (!state_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->Poll()) return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void ChildProcess::Terminate() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // Once reaped the pid may belong to another process: never signal it then.
  if (!state_->Poll()) kill(state_->pid, SIGKILL);
}

std::optional<int> ChildProcess::ExitCode() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  state_->Poll();
  return state_->status;
}

}  // namespace lattix::platform
