// Thousands of connections that end in every way a connection can end: afterwards the service
// holds the threads, descriptors and memory it held before.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "churn_client.h"
#include "platform/environment.h"
#include "process_figures.h"
#include "service_fixture.h"
#include "soak_counts.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWorkers = 4;
// Memory the service may keep beyond its baseline after the churn (allocator caches, TLS
// session state of the library). A leak of a page link, a session or a TLS connection per
// connection would show as several times this.
constexpr long kRssToleranceKib = 12 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own memory grows with every thread that ever ran (three per page link):
// about 1 KiB per such connection, where the uninstrumented service stays within 0.1 MiB of its
// baseline over 20,000 connections.
constexpr long kSanitizerKibPerConnection = 1;
#else
constexpr long kSanitizerKibPerConnection = 0;
#endif

std::string Describe(const ProcessFigures &f) {
  return std::to_string(f.threads) + " threads, " + std::to_string(f.descriptors) +
         " descriptors, " + std::to_string(f.rss_kib) + " KiB resident";
}

class ConnectionChurn : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Under AddressSanitizer freed memory waits in a quarantine before it is used again, which
    // would hide any return to the baseline.
    OverrideEnvironment("ASAN_OPTIONS", WithSmallAsanQuarantine(platform::EnvironmentValue("ASAN_OPTIONS")));
  }

  // count connections from kWorkers threads side by side, every kind in turn. The failures.
  std::vector<std::string> Churn(int count) {
    std::mutex mutex;
    std::vector<std::string> failures;
    std::atomic<int> next{0};
    {
      std::vector<std::jthread> workers;
      for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
          ChurnClient client(port(), Certificate());
          for (int n = next++; n < count; n = next++) {
            const auto kind = static_cast<test::Churn>(n % static_cast<int>(test::Churn::kCount));
            std::string failure = client.Run(kind, 15000ms);
            if (failure.empty()) continue;
            std::lock_guard lock(mutex);
            failures.push_back(std::move(failure));
          }
        });
      }
    }
    return failures;
  }

  // The figures once they have stayed the same for a second (at most limit).
  std::optional<ProcessFigures> SettledFigures(milliseconds limit) {
    std::optional<ProcessFigures> last;
    auto stable_since = std::chrono::steady_clock::now();
    const bool settled = WaitUntil(
        [&] {
          const auto now = ReadProcessFigures(service().Id());
          if (!now) return false;
          if (!last || now->threads != last->threads || now->descriptors != last->descriptors) {
            stable_since = std::chrono::steady_clock::now();
          }
          last = now;
          return std::chrono::steady_clock::now() - stable_since >= 1s;
        },
        limit);
    return settled ? last : std::nullopt;
  }
};

TEST_F(ConnectionChurn, ThreadsDescriptorsAndMemoryReturnToTheBaseline) {
  const int count = SoakCount("LATTIX_SOAK_CONNECTIONS", 2000);
  ASSERT_TRUE(StartService());
  const int pid = service().Id();
  // The service makes itself undumpable, so only root (or CAP_SYS_PTRACE) can list its
  // descriptors; without that the rest is checked and the test reports itself skipped.
  const bool descriptors_readable = DescriptorsReadable(pid);

  // Warm up: the module host runs, and every kind of connection has been through once, so
  // what the service sets up once (host pipes, library tables, allocator caches) is there.
  {
    auto page = Open();
    ASSERT_TRUE(page);
    Request request;
    ASSERT_TRUE(Ask(*page, request.Text()));
  }
  const auto warm_up_failures = Churn(10 * static_cast<int>(test::Churn::kCount));
  ASSERT_TRUE(warm_up_failures.empty()) << warm_up_failures.front();
  const auto baseline = SettledFigures(30000ms);
  ASSERT_TRUE(baseline);
  std::cout << "baseline: " << Describe(*baseline) << std::endl;

  // In blocks, with the figures after each, so a soak log shows whether memory keeps growing.
  std::vector<std::string> failures;
  for (int done = 0; done < count;) {
    const int block = std::min(2000, count - done);
    for (std::string &failure : Churn(block)) failures.push_back(std::move(failure));
    done += block;
    if (const auto now = ReadProcessFigures(pid))
      std::cout << done << " connections: " << Describe(*now) << std::endl;
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count
                                << " connections failed, first: " << failures.front();
  ASSERT_TRUE(service().IsRunning());

  std::optional<ProcessFigures> after;
  const bool returned = WaitUntil(
      [&] {
        after = ReadProcessFigures(pid);
        return after && after->threads == baseline->threads &&
               after->descriptors == baseline->descriptors;
      },
      30000ms);
  ASSERT_TRUE(after);
  std::cout << "after " << count << " connections: " << Describe(*after) << std::endl;
  EXPECT_TRUE(returned) << "baseline " << Describe(*baseline) << ", after " << Describe(*after);
  EXPECT_LE(after->rss_kib,
            baseline->rss_kib + kRssToleranceKib + kSanitizerKibPerConnection * count)
      << "baseline " << Describe(*baseline) << ", after " << Describe(*after);

  // And it still serves.
  auto page = Open();
  ASSERT_TRUE(page);
  Request request;
  request.id = "after-churn";
  const auto reply = Ask(*page, request.Text());
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"({"token":"after-churn"})"), std::string::npos) << *reply;
  page.reset();
  // A clean end; under the leak checker this also says nothing unreachable was left behind.
  EXPECT_EQ(StopService(), 0) << [&] {
    const std::string output = Output();
    return output.substr(output.size() - std::min<std::size_t>(output.size(), 4000));
  }();
  if (!descriptors_readable) {
    // The service makes itself non-dumpable: even root reads its descriptors only with
    // CAP_SYS_PTRACE, which a container may not grant.
    GTEST_SKIP() << "descriptors not checked: /proc/" << pid << "/fd needs CAP_SYS_PTRACE";
  }
}

}  // namespace
}  // namespace lattix::test
