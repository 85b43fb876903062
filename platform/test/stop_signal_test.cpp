// The POSIX form of the stop requests: SIGTERM, SIGINT and SIGHUP. (Windows: win32/test.)
#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
TEST(StopSignal, OnePerProcessAndEachRequestEndsTheWait) {
  for (const int request : {SIGTERM, SIGINT, SIGHUP}) {
    Expected<StopSignal> stop = StopSignal::Install();
    ASSERT_TRUE(stop) << stop.error().what;
    const Expected<StopSignal> second = StopSignal::Install();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::kBusy);
    // Kept, not fatal: the request that comes before Wait ends it too.
    ASSERT_EQ(std::raise(request), 0);
    auto waited = std::async(std::launch::async, [&stop] { stop->Wait(); });
    EXPECT_EQ(waited.wait_for(5s), std::future_status::ready) << request;
  }
  EXPECT_TRUE(StopSignal::Install()) << "the last one gave the requests back";
}
#endif

}  // namespace
}  // namespace lattix::platform
