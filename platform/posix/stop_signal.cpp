#include "platform/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lattix::platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes one byte to this pipe (async-signal-safe); Wait reads it. A handler
// rather than a blocked signal mask, so child processes start with the default signal state.
int g_wake_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

extern "C" void OnStopSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

Expected<StopSignal> StopSignal::Install() {
  if (g_wake_pipe[0] >= 0)
    return Error{EBUSY, "the stop requests are taken already", ErrorKind::kBusy};
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int code = errno;
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
    return Error{code, "cannot make the stop signal's pipe"};
  }
  // The reading end blocks; the handler's end must never block.
  fcntl(g_wake_pipe[0], F_SETFL, fcntl(g_wake_pipe[0], F_GETFL) & ~O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &g_previous[i]);
  StopSignal installed;
  installed.installed_ = true;
  return installed;
}

StopSignal::StopSignal(StopSignal &&other) noexcept
    : installed_(std::exchange(other.installed_, false)) {}

StopSignal::~StopSignal() {
  if (!installed_) return;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  close(g_wake_pipe[0]);
  close(g_wake_pipe[1]);
  g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

void StopSignal::Wait() {
  if (!installed_) return;
  // poll before the read: a read the kernel restarts after the handler (SA_RESTART) never
  // returns under ThreadSanitizer, which runs the handler only once the call has returned;
  // poll is never restarted.
  pollfd readable{g_wake_pipe[0], POLLIN, 0};
  while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
  }
  char byte = 0;
  while (read(g_wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace lattix::platform
