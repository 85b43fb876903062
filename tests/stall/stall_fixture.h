// The service tests' fixture with what the stall tests add: a folder where the test lets blocked
// plug-in calls go, the module hosts read from the plug-in's log (and ended if a failed test
// left one behind), a small AddressSanitizer quarantine so that resident memory follows what
// the service holds, and the service's resident memory and CPU time.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"
#include "stall_page.h"

namespace lattix::test {

class StallTest : public ServiceTest {
 protected:
  void SetUp() override;
  // Lets every blocked call go, stops the service, ends any module host still running, then
  // the service fixture's own clean-up.
  void TearDown() override;

  // A page that reads nothing until told to (StallPage::StartReading).
  std::unique_ptr<StallPage> OpenStalling(const std::string &path = "/talvora/mirelle/Call");
  // A PageClient, or null (no failure recorded: for retries).
  std::unique_ptr<PageClient> TryOpen(const std::string &path = "/talvora/mirelle/Call");

  // Blocked calls with this id (or all of them, "all") return.
  void Release(const std::string &token);

  // Every module host that initialised the plug-in, in order.
  std::vector<std::string> HostPids() const;
  bool WaitLogged(const std::string &line, milliseconds limit) const;
  // Waits until the plug-in log has not changed for quiet; false when it still changes at limit.
  bool WaitLogQuiet(milliseconds quiet, milliseconds limit) const;

  // The service's resident memory once it has stayed within 1 MiB for 300 ms.
  long SettledRssKib();
};

// Samples a process's resident memory every 10 ms on a thread of its own.
class RssWatch {
 public:
  RssWatch(int pid, long limit_kib);
  ~RssWatch();
  RssWatch(const RssWatch &) = delete;
  RssWatch &operator=(const RssWatch &) = delete;

  long peak_kib() const { return peak_kib_.load(); }
  long limit_kib() const { return limit_kib_; }
  bool exceeded() const { return peak_kib_.load() > limit_kib_; }

 private:
  const long limit_kib_;
  std::atomic<long> peak_kib_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// User and system CPU time of a process so far, in clock ticks; nothing once it has gone.
std::optional<long> CpuTicks(int pid);

// The request's text with members put in front (where the plug-in looks first).
std::string WithMembers(const Request &request, const std::string &members);
// The request's text padded with a member of 'x' to size bytes.
std::string Padded(const Request &request, std::size_t size);
// The first text that comes back within limit; *took is the time from the send.
std::optional<std::string> AskWithin(PageClient &page, const std::string &text, milliseconds limit,
                                     milliseconds *took = nullptr);

}  // namespace lattix::test
