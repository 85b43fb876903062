// Calls run once, after a delay, on a thread other than the caller's. Made for libraries that
// can be unloaded while calls wait: going away drops the calls that have not started and waits
// for those running, so none runs after it. On Windows a library must not join a thread of its
// own while it unloads (the thread needs the loader lock, held by the unload, to end), so the
// system's thread pool runs the calls there; on POSIX one worker thread of this object does.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/expected.h"

namespace lattix::platform {

class DelayedCalls {
 public:
  // At most max_pending calls wait at once; more are refused, so callers cannot pile up work.
  explicit DelayedCalls(std::size_t max_pending);
  ~DelayedCalls();
  DelayedCalls(const DelayedCalls &) = delete;
  DelayedCalls &operator=(const DelayedCalls &) = delete;

  // Fails with kBusy when max_pending calls wait already, with kFailed when the call cannot be
  // set up (or the object is going away).
  Expected<void> Post(std::chrono::milliseconds delay, std::function<void()> call);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lattix::platform
