/*
 * Keeps results in a map ordered by due time and delivers them from one worker thread. The mutex
 * guards the map and the stop flag; scheduling or destruction changes them and wakes the worker,
 * which then looks at the earliest entry again. A delivery already running is finished before the
 * destructor returns.
 */
#include "async_results.h"

#include <utility>

namespace lattix::dex::app {

AsyncResults::~AsyncResults() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool AsyncResults::Schedule(AppResultFn on_result, std::string tab_id, std::string result,
                            std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || pending_.size() >= kMaxPending) return false;
    pending_.emplace(Clock::now() + delay,
                     Pending{on_result, std::move(tab_id), std::move(result)});
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
  return true;
}

void AsyncResults::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = pending_.begin();
    if (Clock::now() < next->first) {
      // An earlier result may arrive during the wait, so the loop picks the first entry afresh
      // afterwards.
      wake_.wait_until(lock, next->first);
      continue;
    }
    Pending due = std::move(next->second);
    pending_.erase(next);
    // Delivered without our lock: the plug-in may take its own, and Schedule must not wait on us.
    lock.unlock();
    due.on_result(due.tab_id.c_str(), due.result.c_str());
    lock.lock();
  }
}

}  // namespace lattix::dex::app
