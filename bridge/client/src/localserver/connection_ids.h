// Connection ids: never 0, never two live connections with the same id.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace lattix {

class ConnectionIds {
 public:
  std::uint32_t Allocate() {
    std::lock_guard lock(mutex_);
    do {
      ++next_;
    } while (next_ == 0 || live_.contains(next_));
    live_.insert(next_);
    return next_;
  }

  void Release(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    live_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::uint32_t next_ = 0;
  std::unordered_set<std::uint32_t> live_;
};

}  // namespace lattix
