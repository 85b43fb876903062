// Threads that did not end within their close bound. Nothing kills them: they are kept here and
// joined when the owner goes (after the module hosts have stopped, which ends their waits).
#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace lattix {

class StragglerThreads {
 public:
  StragglerThreads() = default;
  ~StragglerThreads() { JoinAll(); }
  StragglerThreads(const StragglerThreads &) = delete;
  StragglerThreads &operator=(const StragglerThreads &) = delete;

  void Adopt(std::thread thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }

  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread &thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace lattix
