// The Windows forms of a stop request: a close request to the hidden window, found by its name
// as other programs find it, and the end of the session.
#include "platform/stop_signal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

// The hidden window of this process, top-level or message-only: tests in other processes may
// have theirs at the same time, under the same name.
HWND ServiceWindow() {
  for (HWND parent : {static_cast<HWND>(nullptr), HWND_MESSAGE}) {
    for (HWND window = FindWindowExW(parent, nullptr, L"LattixService", nullptr); window != nullptr;
         window = FindWindowExW(parent, window, L"LattixService", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == GetCurrentProcessId()) return window;
    }
  }
  return nullptr;
}

// Wait on a thread of its own, so a missed request fails the test instead of hanging it.
bool WaitReturnsWithin(StopSignal &stop, std::chrono::milliseconds limit) {
  auto waited = std::async(std::launch::async, [&stop] { stop.Wait(); });
  return waited.wait_for(limit) == std::future_status::ready;
}

TEST(StopSignalWindows, CloseRequestToTheHiddenWindowIsAStop) {
  Expected<StopSignal> stop = StopSignal::Install();
  ASSERT_TRUE(stop) << stop.error().what;
  const Expected<StopSignal> second = StopSignal::Install();
  ASSERT_FALSE(second);  // one per process
  EXPECT_EQ(second.error().kind, ErrorKind::kBusy);
  const HWND window = ServiceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_TRUE(WaitReturnsWithin(*stop, 5s));
  EXPECT_TRUE(WaitReturnsWithin(*stop, 1s));  // a request that came before Wait counts too
}

TEST(StopSignalWindows, SessionEndIsAStopAndWaitsForTheStopSequence) {
  std::atomic<bool> session_end_returned{false};
  std::thread session;
  {
    Expected<StopSignal> stop = StopSignal::Install();
    ASSERT_TRUE(stop) << stop.error().what;
    const HWND window = ServiceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    session = std::thread([&] {
      SendMessageW(window, WM_ENDSESSION, TRUE, 0);
      session_end_returned = true;
    });
    EXPECT_TRUE(WaitReturnsWithin(*stop, 5s));
    std::this_thread::sleep_for(100ms);
    // The system ends the process once the message returns: it must wait for the StopSignal's
    // owner to finish.
    EXPECT_FALSE(session_end_returned.load());
  }
  session.join();
  EXPECT_TRUE(session_end_returned.load());
  EXPECT_EQ(ServiceWindow(), nullptr);  // the window goes with the StopSignal
}

}  // namespace
}  // namespace lattix::platform
