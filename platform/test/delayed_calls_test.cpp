/*
 * Checks the order, the bound and the shutdown of DelayedCalls. The posted calls add words to a
 * Record from another thread, and the test thread waits for them there. Whatever the calls capture
 * by reference is declared before the DelayedCalls object, so it outlives any call still running.
 */
#include "platform/delayed_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

// What the calls did, in order, and a wait for it with a limit.
class Record {
 public:
  void Add(std::string what) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(what));
    changed_.notify_all();
  }
  // After 10 s it returns what there is, so a lost call fails the comparison instead of hanging
  // the test.
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return done_.size() >= count; });
    return done_;
  }
  std::vector<std::string> Now() {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> done_;
};

TEST(DelayedCalls, RunOnAnotherThreadInDueOrder) {
  Record record;
  std::atomic<bool> other_thread{true};
  const auto caller = std::this_thread::get_id();
  DelayedCalls calls(8);
  // Posted first but due last, so running in posting order would give "late" before "now".
  ASSERT_TRUE(calls.Post(300ms, [&] { record.Add("late"); }));
  ASSERT_TRUE(calls.Post(0ms, [&] {
    if (std::this_thread::get_id() == caller) other_thread = false;
    record.Add("now");
  }));
  EXPECT_EQ(record.WaitFor(1), std::vector<std::string>{"now"});
  EXPECT_EQ(record.WaitFor(2), (std::vector<std::string>{"now", "late"}));
  EXPECT_TRUE(other_thread);
}

TEST(DelayedCalls, WaitingCallsAreBoundedAndFreeTheirPlaceOnceRun) {
  Record record;
  DelayedCalls calls(2);
  ASSERT_TRUE(calls.Post(0ms, [&] { record.Add("a"); }));
  ASSERT_TRUE(calls.Post(0ms, [&] { record.Add("b"); }));
  ASSERT_EQ(record.WaitFor(2).size(), 2u);
  // Both places were used by "a" and "b"; these posts succeed only if running a call frees its
  // place. They then fill the queue for the 10 s that matter.
  ASSERT_TRUE(calls.Post(10s, [&] { record.Add("x"); }));
  ASSERT_TRUE(calls.Post(10s, [&] { record.Add("y"); }));
  const Expected<void> refused = calls.Post(0ms, [&] { record.Add("refused"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::kBusy);
}

TEST(DelayedCalls, GoingAwayDropsWaitingCallsAndWaitsForTheRunningOne) {
  Record record;
  std::mutex gate;
  std::condition_variable opened;
  bool started = false;
  // An optional lets the test choose the moment of destruction.
  std::optional<DelayedCalls> calls(std::in_place, 4);
  ASSERT_TRUE(calls->Post(0ms, [&] {
    {
      std::unique_lock lock(gate);
      started = true;
      opened.notify_all();
    }
    // Keeps the call busy while reset runs; a destructor that did not wait would leave the record
    // empty.
    std::this_thread::sleep_for(200ms);
    record.Add("running");
  }));
  ASSERT_TRUE(calls->Post(10s, [&] { record.Add("dropped"); }));
  {
    // Without this wait the first call might still be waiting at the reset and be dropped too.
    std::unique_lock lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, 10s, [&] { return started; }));
  }
  calls.reset();
  EXPECT_EQ(record.Now(), std::vector<std::string>{"running"});
}

}  // namespace
}  // namespace lattix::platform
