// Polls a condition until it holds or a time limit passes, so no wait in a test is unbounded.
#pragma once

#include <chrono>
#include <thread>

namespace lattix::testing {

// True when the condition held before the limit ran out.
template <typename Condition>
bool WaitUntil(Condition &&condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace lattix::testing
