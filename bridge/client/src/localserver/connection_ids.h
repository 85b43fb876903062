// Connection ids: never 0, never two live connections with the same id. Network thread only.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace lattix {

class ConnectionIds {
 public:
  std::uint32_t Allocate() {
    do {
      ++next_;
    } while (next_ == 0 || live_.contains(next_));
    live_.insert(next_);
    return next_;
  }

  void Release(std::uint32_t id) { live_.erase(id); }

 private:
  std::uint32_t next_ = 0;
  std::unordered_set<std::uint32_t> live_;
};

}  // namespace lattix
