/*
 * Runs posted functions after a delay, one after another, on a single worker thread. Post files a
 * call under its due time and wakes the worker, which sleeps until the earliest one is due. The
 * mutex guards the queue and the stopping flag. Destruction waits for a call in progress but drops
 * those still queued.
 */
#include "platform/delayed_calls.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace lattix::platform {

using Clock = std::chrono::steady_clock;

struct DelayedCalls::State {
  explicit State(std::size_t max) : max_pending(max) {}
  void Run();

  const std::size_t max_pending;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::multimap<Clock::time_point, std::function<void()>> pending;
  std::thread worker;  // started with the first call
};

void DelayedCalls::State::Run() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    if (pending.empty()) {
      wake.wait(lock);
      continue;
    }
    auto next = pending.begin();
    // After a wait the loop starts over rather than running this entry: the wake-up may be
    // spurious, a stop, or a new call that is due earlier.
    if (Clock::now() < next->first) {
      wake.wait_until(lock, next->first);
      continue;
    }
    std::function<void()> due = std::move(next->second);
    pending.erase(next);
    // Run without our lock: the call may take its own, and Post must not wait on it.
    lock.unlock();
    due();
    lock.lock();
  }
}

DelayedCalls::DelayedCalls(std::size_t max_pending)
    : state_(std::make_unique<State>(max_pending)) {}

DelayedCalls::~DelayedCalls() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

Expected<void> DelayedCalls::Post(std::chrono::milliseconds delay, std::function<void()> call) {
  State &state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return Error{ECANCELED, "the delayed calls are going away"};
    if (state.pending.size() >= state.max_pending) {
      return Error{EBUSY, "too many delayed calls wait already", ErrorKind::kBusy};
    }
    auto added = state.pending.emplace(Clock::now() + delay, std::move(call));
    // The new thread first blocks on the mutex held here, so it sees the queue after this Post is
    // done.
    if (!state.worker.joinable()) {
      try {
        state.worker = std::thread([&state] { state.Run(); });
      } catch (const std::system_error &failure) {
        // Without a worker the call would never run, so it is taken out again and the failure
        // reported.
        state.pending.erase(added);
        return Error{failure.code().value(),
                     std::string("no thread for delayed calls: ") + failure.what()};
      }
    }
  }
  state.wake.notify_all();
  return {};
}

}  // namespace lattix::platform
