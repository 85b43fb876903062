// Results that arrive later: each is handed to the plug-in's result function from the library's
// own worker thread once its delay has passed. The worker belongs to this object and is stopped
// and joined when it goes (the library's unload), dropping what is still pending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app_library_contract.h"

namespace lattix::dex::app {

class AsyncResults {
 public:
  // Results waiting at once; more are refused, so a page cannot pile up work without bound.
  static constexpr std::size_t kMaxPending = 64;

  AsyncResults() = default;
  ~AsyncResults();
  AsyncResults(const AsyncResults &) = delete;
  AsyncResults &operator=(const AsyncResults &) = delete;

  // False when too many are pending.
  bool Schedule(AppResultFn on_result, std::string tab_id, std::string result,
                std::chrono::milliseconds delay);

 private:
  struct Pending {
    AppResultFn on_result;
    std::string tab_id;
    std::string result;
  };
  using Clock = std::chrono::steady_clock;

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::multimap<Clock::time_point, Pending> pending_;
  std::thread worker_;  // started with the first result
};

}  // namespace lattix::dex::app
