// A piece of a test run as another uid (see other_user.h) in a child forked from the test
// itself: for an attacker's few system calls (bind a name, connect, create a file) where a
// program of its own, looked up in PATH as that user, would be more to go wrong. Only root can
// hand out another uid.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace lattix::testing {

class ForkedAsUser {
 public:
  // Forks; the child becomes uid (its group the same number, no other groups), runs body and
  // ends with what body returns as its exit code (126 when it could not become that user). body
  // runs in the child of a program that may have other threads: system calls only, no
  // allocation, no locks. The child dies with the test if the test dies first.
  template <typename Body>
  static ForkedAsUser Start(uid_t uid, Body body) {
    const pid_t pid = fork();
    if (pid != 0) return ForkedAsUser(pid);
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(126);
    _exit(body());
  }

  ~ForkedAsUser() { Stop(); }
  ForkedAsUser(ForkedAsUser &&other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ForkedAsUser &operator=(ForkedAsUser &&other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  ForkedAsUser(const ForkedAsUser &) = delete;
  ForkedAsUser &operator=(const ForkedAsUser &) = delete;

  bool IsValid() const { return pid_ > 0; }

  // The child's exit code once it has ended; nothing when it did not end within limit, or was
  // killed.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t ended = waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      if (ended < 0 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Kills the child, if it still runs, and collects it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  explicit ForkedAsUser(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace lattix::testing
