// The service when something on the way stalls: a plug-in call that never returns, a page that
// never reads, a page that sends faster than its host takes requests, a service out of
// descriptors. Whatever stalls, the rest of the service keeps serving, its memory stays
// bounded, an end-module request or a stop still ends every host, and a closing page's
// tab-close notice is the last text its host gets from it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "process_figures.h"
#include "stall_fixture.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kOtherKeyPath = "/norvane/quorbit/Call";
// A page message larger than this is refused by the service.
constexpr std::size_t kReceiveLimit = 3'145'728;
constexpr std::size_t kLargeRequest = 500'000;
constexpr std::size_t kHeavyRequest = 3'000'000;
// A page that is served answers this fast even while another page or host stalls.
constexpr milliseconds kServedWithin = 1000ms;
// Resident memory the service may add to its settled figure while one page stalls: room for a
// bounded queue per page, the TLS and WebSocket buffers and AddressSanitizer's bookkeeping. An
// unbounded queue passes it in well under a second at the rates of these tests.
constexpr long kStallMemoryKib = 128 * 1024;

using Stall = StallTest;

// The page answers a fresh request within limit (a reply to something older is skipped).
void ExpectServed(PageClient &page, const std::string &id, const std::string &what,
                  milliseconds limit = kServedWithin) {
  Request request;
  request.id = id;
  const auto start = Clock::now();
  bool answered = page.Send(request.Text());
  if (answered) {
    answered = false;
    while (!answered) {
      const auto left = limit - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      if (left <= 0ms) break;
      const auto reply = page.Receive(left);
      if (!reply) break;
      answered = reply->find("\"id\":\"" + id + "\"") != std::string::npos;
    }
  }
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_TRUE(answered) << what << ": no answer to " << id << " within " << limit.count() << " ms (waited "
                        << took.count() << " ms)";
}

// The module host's pid, asked through the page within limit; empty when it did not answer.
std::string PidWithin(PageClient &page, milliseconds limit) {
  Request request;
  request.fname = "pid";
  request.id = "pid";
  const auto reply = AskWithin(page, request.Text(), limit);
  return reply ? PidOfReply(*reply) : std::string();
}

std::string Mib(long kib) { return std::to_string(kib / 1024) + " MiB"; }

// A blocked plug-in call holds its module host and everything queued for it; it holds nothing
// else. Another module key is served meanwhile, the end-module request ends the stuck host and
// the next request of that key gets a new one, and a stop ends the service with every host gone.
TEST_F(Stall, BlockedPluginCallFreezesNothingButItsHost) {
  ASSERT_TRUE(StartService());
  auto other = Open(kOtherKeyPath);
  ASSERT_TRUE(other);
  ASSERT_FALSE(HostPid(*other).empty());  // that host runs before anything is timed
  auto probe = Open();
  ASSERT_TRUE(probe);
  const std::string stuck_host = HostPid(*probe);
  ASSERT_FALSE(stuck_host.empty());

  auto stuck = OpenStalling();
  ASSERT_TRUE(stuck);
  stuck->StartReading();
  Request registration;
  registration.cmd = "setcallback";
  registration.id = "reg";
  ASSERT_EQ(stuck->Send(registration.Text(), 5000ms), StallPage::Sent::kSent);
  Request block;
  block.fname = "block";
  block.id = "stuck";
  ASSERT_EQ(stuck->Send(block.Text(), 5000ms), StallPage::Sent::kSent);
  ASSERT_TRUE(WaitLogged("call block t1 stuck", 10000ms));
  // About 3 MB more for the stuck host. The service may stop reading the page or refuse it
  // meanwhile; what it must not do is stop serving the rest.
  int sent = 0;
  for (int i = 0; i < 6; ++i) {
    Request queued;
    queued.id = "queued-" + std::to_string(i);
    if (stuck->Send(Padded(queued, kLargeRequest), 5000ms) != StallPage::Sent::kSent) break;
    ++sent;
  }
  std::cout << "queued behind the blocked call: " << sent << " requests of " << kLargeRequest << " bytes"
            << std::endl;
  ExpectServed(*other, "while-stuck", "the other key while a host is stuck");

  const auto asked = Clock::now();
  auto end = StartCopy({"-e/talvora.mirelle"}, "end.out");
  ASSERT_TRUE(end.IsValid());
  ASSERT_TRUE(end.WaitFor(5000ms)) << "the end-module request did not return";
  EXPECT_EQ(end.ExitCode(), 0) << OutputOf("end.out");
  EXPECT_TRUE(WaitUntil([&] { return ProcessDied(stuck_host); }, 10000ms))
      << "the stuck host " << stuck_host << " was not ended";
  std::cout << "stuck host ended after "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count() << " ms" << std::endl;
  ExpectServed(*other, "after-end", "the other key after the end-module request");

  auto fresh = Open();
  ASSERT_TRUE(fresh);
  const std::string new_host = PidWithin(*fresh, 5000ms);
  EXPECT_FALSE(new_host.empty()) << "no new host answered within 5 s";
  EXPECT_NE(new_host, stuck_host);

  const auto stopping = Clock::now();
  EXPECT_EQ(StopService(10000ms), 0) << "the service did not stop within 10 s";
  std::cout << "stopped after " << std::chrono::duration_cast<milliseconds>(Clock::now() - stopping).count()
            << " ms" << std::endl;
  for (const std::string &host : HostPids()) {
    EXPECT_TRUE(WaitUntil([&] { return ProcessDied(host); }, 2000ms)) << "module host " << host << " is left";
  }
}

// A stop request while a host is stuck in a plug-in call with megabytes queued for it: the
// service ends the stuck host instead of waiting for it, and exits within its bound.
TEST_F(Stall, StopEndsAStuckHost) {
  ASSERT_TRUE(StartService());
  auto other = Open(kOtherKeyPath);
  ASSERT_TRUE(other);
  const std::string other_host = HostPid(*other);
  ASSERT_FALSE(other_host.empty());
  auto probe = Open();
  ASSERT_TRUE(probe);
  const std::string stuck_host = HostPid(*probe);
  ASSERT_FALSE(stuck_host.empty());

  // Two pages queue for the stuck host, so closing them at the stop has to get past it too.
  std::vector<std::unique_ptr<StallPage>> pages;
  for (int p = 0; p < 2; ++p) {
    pages.push_back(OpenStalling());
    ASSERT_TRUE(pages.back());
    pages.back()->StartReading();
  }
  Request block;
  block.fname = "block";
  block.id = "stuck";
  ASSERT_EQ(pages[0]->Send(block.Text(), 5000ms), StallPage::Sent::kSent);
  ASSERT_TRUE(WaitLogged("call block t1 stuck", 10000ms));
  for (int i = 0; i < 6; ++i) {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      Request queued;
      queued.tabid = "t" + std::to_string(p + 1);
      queued.id = "queued-" + std::to_string(i);
      pages[p]->Send(Padded(queued, kLargeRequest), 2000ms);  // a page the service stopped reading is fine
    }
  }

  const auto stopping = Clock::now();
  const auto code = StopService(10000ms);
  EXPECT_TRUE(code) << "the service did not stop within 10 s";
  EXPECT_EQ(code.value_or(-1), 0);
  std::cout << "stopped after " << std::chrono::duration_cast<milliseconds>(Clock::now() - stopping).count()
            << " ms" << std::endl;
  // Checked before the clean-up lets the blocked call go.
  EXPECT_TRUE(WaitUntil([&] { return ProcessDied(stuck_host); }, 1000ms)) << "the stuck host was left running";
  EXPECT_TRUE(WaitUntil([&] { return ProcessDied(other_host); }, 1000ms)) << "the other host was left running";
  for (auto &page : pages) EXPECT_TRUE(page->WaitEnded(2000ms)) << "a page was left open";
}

// A page queues requests behind a blocked call and leaves, with a close frame or by dropping the
// connection. Requests that had not reached the host by then may be dropped; none may reach it
// after the tab-close notice, which the host takes as the end of the tab.
TEST_F(Stall, TabCloseNoticeIsTheLastTextAHostGetsFromAPage) {
  ASSERT_TRUE(StartService());
  auto barrier = Open();
  ASSERT_TRUE(barrier);
  ASSERT_FALSE(HostPid(*barrier).empty());

  struct Leaving {
    std::string tab;
    bool close_frame;
    std::unique_ptr<StallPage> page;
  };
  Leaving pages[] = {{"shut", true, nullptr}, {"drop", false, nullptr}};
  for (Leaving &leaving : pages) {
    leaving.page = OpenStalling();
    ASSERT_TRUE(leaving.page);
    leaving.page->StartReading();
  }
  Request gate;
  gate.fname = "block";
  gate.id = "gate";
  gate.tabid = pages[0].tab;
  ASSERT_EQ(pages[0].page->Send(gate.Text(), 5000ms), StallPage::Sent::kSent);
  ASSERT_TRUE(WaitLogged("call block shut gate", 10000ms));
  // More than the pipe to the host holds, so requests wait in the service when the pages go.
  for (int i = 0; i < 6; ++i) {
    for (Leaving &leaving : pages) {
      Request queued;
      queued.tabid = leaving.tab;
      queued.id = leaving.tab + "-" + std::to_string(i);
      leaving.page->Send(Padded(queued, kLargeRequest), 2000ms);
    }
  }
  for (Leaving &leaving : pages) leaving.page->Pump(200ms);
  for (Leaving &leaving : pages) {
    if (leaving.close_frame) {
      leaving.page->CloseGracefully(2000ms);
    } else {
      leaving.page->Abort();
    }
  }
  std::this_thread::sleep_for(300ms);  // the service sees both pages go while the host is held
  Release("gate");

  for (const Leaving &leaving : pages) {
    EXPECT_TRUE(WaitLogged("call __tab_status__ " + leaving.tab + " talvora.mirelle", 15000ms))
        << "no tab-close notice for " << leaving.tab;
  }
  // Whatever else was on its way has arrived once the log is quiet and the host answers.
  EXPECT_TRUE(WaitLogQuiet(1000ms, 15000ms));
  ExpectServed(*barrier, "barrier", "the page left open", 5000ms);

  const std::vector<std::string> log = PluginLog();
  for (const Leaving &leaving : pages) {
    SCOPED_TRACE("tab " + leaving.tab + (leaving.close_frame ? " (close frame)" : " (dropped)"));
    int notices = 0;
    int requests = 0;
    std::vector<std::string> after_notice;
    for (const std::string &line : log) {
      if (!line.starts_with("call ")) continue;
      const bool notice = line.starts_with("call __tab_status__ " + leaving.tab + " ");
      const bool of_tab = line.find(" " + leaving.tab + " ") != std::string::npos;
      if (notice) {
        ++notices;
      } else if (of_tab) {
        ++requests;
        if (notices > 0) after_notice.push_back(line);
      }
    }
    std::cout << leaving.tab << ": " << requests << " requests reached the host" << std::endl;
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(after_notice.empty()) << after_notice.size() << " requests after the tab-close notice, first: "
                                      << after_notice.front();
  }
}

// A page asks for a stream of 64 KiB callback messages and never reads. The service holds a
// bounded amount for it, then closes it; the host hears the tab-close notice and stops. Pages of
// the same host and of another key are served meanwhile.
TEST_F(Stall, PageThatNeverReadsIsClosedWithinAMemoryBound) {
  ASSERT_TRUE(StartService());
  auto same = Open();
  ASSERT_TRUE(same);
  ASSERT_FALSE(HostPid(*same).empty());
  auto other = Open(kOtherKeyPath);
  ASSERT_TRUE(other);
  ASSERT_FALSE(HostPid(*other).empty());
  const int pid = service().Id();
  const long settled = SettledRssKib();
  ASSERT_GT(settled, 0);

  auto deaf = OpenStalling();  // StartReading is never called until the end
  ASSERT_TRUE(deaf);
  Request registration;
  registration.cmd = "setcallback";
  registration.tabid = "deaf";
  registration.id = "reg";
  ASSERT_EQ(deaf->Send(registration.Text(), 5000ms), StallPage::Sent::kSent);
  RssWatch watch(pid, settled + kStallMemoryKib);
  Request stream;
  stream.fname = "stream";
  stream.tabid = "deaf";
  stream.id = "flood";
  // 1 GiB at most: far past the bound if nothing stops it.
  ASSERT_EQ(deaf->Send(WithMembers(stream, "\"count\": \"16384\""), 5000ms), StallPage::Sent::kSent);
  ASSERT_TRUE(WaitLogged("call stream deaf flood", 10000ms));
  WaitUntil([&] { return watch.exceeded(); }, 500ms);  // the stream is on its way

  ExpectServed(*same, "same-key", "a page of the streaming host");
  ExpectServed(*other, "other-key", "a page of another key");

  const std::string notice = "call __tab_status__ deaf talvora.mirelle";
  const auto start = Clock::now();
  WaitUntil([&] { return watch.exceeded() || PluginLogHas(notice) || deaf->HungUp(); }, 20000ms);
  const bool closed = PluginLogHas(notice) || deaf->HungUp();
  std::cout << "resident: settled " << Mib(settled) << ", peak " << Mib(watch.peak_kib()) << " after "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << " ms" << std::endl;
  EXPECT_FALSE(watch.exceeded()) << "the service's resident memory reached " << Mib(watch.peak_kib())
                                 << ", over " << Mib(watch.limit_kib());
  ASSERT_TRUE(closed) << "the service did not close the page that never reads";
  // What the service had sent before it closed the page still arrives, then the end.
  EXPECT_TRUE(deaf->WaitEnded(10000ms)) << "the page is still open after " << deaf->messages() << " messages";
  ExpectServed(*same, "same-key-after", "a page of the streaming host afterwards");
  ExpectServed(*other, "other-key-after", "a page of another key afterwards");
}

// A page keeps sending 3 MB requests for a host that takes none (stuck in a plug-in call). The
// service holds a bounded amount for it, then refuses the page; another key is served meanwhile.
TEST_F(Stall, PageFloodingAStuckHostIsRefusedWithinAMemoryBound) {
  ASSERT_TRUE(StartService());
  auto other = Open(kOtherKeyPath);
  ASSERT_TRUE(other);
  ASSERT_FALSE(HostPid(*other).empty());
  auto holder = Open();
  ASSERT_TRUE(holder);
  ASSERT_FALSE(HostPid(*holder).empty());
  Request block;
  block.fname = "block";
  block.id = "hold";
  ASSERT_TRUE(holder->Send(block.Text()));
  ASSERT_TRUE(WaitLogged("call block t1 hold", 10000ms));
  const int pid = service().Id();
  const long settled = SettledRssKib();
  ASSERT_GT(settled, 0);

  auto flood = OpenStalling();
  ASSERT_TRUE(flood);
  flood->StartReading();
  RssWatch watch(pid, settled + kStallMemoryKib);
  Request heavy_request;
  heavy_request.tabid = "flood";
  heavy_request.id = "heavy";
  const std::string heavy = Padded(heavy_request, kHeavyRequest);
  ASSERT_LT(heavy.size(), kReceiveLimit);

  // 1.5 GB at most: far past the bound if nothing stops it.
  constexpr int kMaxMessages = 500;
  const auto deadline = Clock::now() + 30s;
  auto checked = Clock::now();
  int sent = 0;
  StallPage::Sent last = StallPage::Sent::kSent;
  while (sent < kMaxMessages && Clock::now() < deadline && !watch.exceeded()) {
    last = flood->Send(heavy, 10000ms);
    if (last != StallPage::Sent::kSent) break;
    ++sent;
    if (Clock::now() - checked >= 1s) {
      ExpectServed(*other, "meanwhile-" + std::to_string(sent), "another key during the flood");
      checked = Clock::now();
    }
  }
  std::cout << "sent " << sent << " messages of " << heavy.size() << " bytes; resident: settled "
            << Mib(settled) << ", peak " << Mib(watch.peak_kib()) << std::endl;
  EXPECT_FALSE(watch.exceeded()) << "the service's resident memory reached " << Mib(watch.peak_kib())
                                 << ", over " << Mib(watch.limit_kib());
  EXPECT_NE(last, StallPage::Sent::kTimedOut) << "the service stopped reading the page without closing it";
  EXPECT_TRUE(flood->WaitEnded(10000ms)) << "the flooding page is still open after " << sent << " messages";
  // A refusal is an empty text frame before the close frame; a plain end of the connection is
  // fine too.
  if (flood->close_frame_seen()) {
    EXPECT_TRUE(flood->empty_text_seen()) << "a close frame without the refusal";
  }
  ExpectServed(*other, "after-flood", "another key after the flood");
}

// A plain TCP connection to the service; -1 on failure.
int ConnectTcp(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connections that only take a descriptor of the service; closed when it goes out of scope.
struct HeldConnections {
  std::vector<int> fds;
  ~HeldConnections() { CloseAll(); }
  void CloseAll() {
    for (const int fd : fds) ::close(fd);
    fds.clear();
  }
};

// Out of descriptors, the service waits for one instead of retrying its accept at full speed,
// and serves again once the connections that took them are gone.
TEST_F(Stall, DescriptorStarvationDoesNotSpin) {
  constexpr rlim_t kDescriptors = 64;
  constexpr int kHeld = 2 * kDescriptors;
  ASSERT_TRUE(StartService());
  auto early = Open();
  ASSERT_TRUE(early);
  ASSERT_FALSE(HostPid(*early).empty());
  const int pid = service().Id();
  // The sanitizers' type check opens a pipe the first time it meets a class, and aborts the
  // service when it cannot: out of descriptors, the first error of a kind would end it. So the
  // service meets the errors of starvation first (a reset: the system category of an accept
  // failure; an end of stream and a broken handshake: what the held connections end with).
  for (const char *bytes : {"", "garbage"}) {
    const int fd = ConnectTcp(port());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const bool written = *bytes == '\0' || ::write(fd, bytes, std::strlen(bytes)) > 0;
    ::close(fd);
    ASSERT_TRUE(written) << std::strerror(errno);
  }
  {
    const int fd = ConnectTcp(port());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  std::this_thread::sleep_for(300ms);
  // Set on the running service, so nothing it does at start lifts it.
  const rlimit limit{kDescriptors, kDescriptors};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  HeldConnections held;
  for (int i = 0; i < kHeld; ++i) {
    const int fd = ConnectTcp(port());
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    held.fds.push_back(fd);
  }
  std::this_thread::sleep_for(500ms);  // the service takes what it can
  if (const auto figures = ReadProcessFigures(pid); figures && figures->descriptors >= 0) {
    std::cout << "starved: " << figures->descriptors << " descriptors open of " << kDescriptors << std::endl;
  }

  const auto ticks_before = CpuTicks(pid);
  const auto measured_from = Clock::now();
  std::this_thread::sleep_for(2000ms);
  const auto ticks_after = CpuTicks(pid);
  const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
  ASSERT_TRUE(ticks_before && ticks_after) << "the service has gone";
  const double share = static_cast<double>(*ticks_after - *ticks_before) / ::sysconf(_SC_CLK_TCK) / seconds;
  std::cout << "CPU while starved: " << share * 100 << " %" << std::endl;
  // A few percent at most: an accept retried at once on every failure takes a whole core.
  EXPECT_LE(share, 0.05) << "the service spins while out of descriptors";
  EXPECT_TRUE(service().IsRunning());

  held.CloseAll();
  std::unique_ptr<PageClient> fresh;
  std::string pid_seen;
  WaitUntil(
      [&] {
        fresh = TryOpen();
        if (fresh) pid_seen = PidWithin(*fresh, 1000ms);
        return !pid_seen.empty();
      },
      10000ms);
  EXPECT_FALSE(pid_seen.empty()) << "no new page served within 10 s of the connections closing";
  ExpectServed(*early, "early", "the page from before the starvation", 5000ms);
}

// A host that dies with requests still waiting for it in the service: the ones it never got go
// to a new host of the key and are answered from there, in order.
TEST_F(Stall, RequestsADeadHostNeverGotGoToTheNextHost) {
  ASSERT_TRUE(StartService());
  auto probe = Open();
  ASSERT_TRUE(probe);
  const std::string first_host = HostPid(*probe);
  ASSERT_FALSE(first_host.empty());

  auto page = OpenStalling();
  ASSERT_TRUE(page);
  page->StartReading();
  Request block;
  block.fname = "block";
  block.id = "stuck";
  ASSERT_EQ(page->Send(block.Text(), 5000ms), StallPage::Sent::kSent);
  ASSERT_TRUE(WaitLogged("call block t1 stuck", 10000ms));
  // Far more than the pipe holds: the last ones are still in the service when the host dies.
  constexpr int kQueued = 6;
  for (int i = 0; i < kQueued; ++i) {
    Request queued;
    queued.id = "queued-" + std::to_string(i);
    ASSERT_EQ(page->Send(Padded(queued, kLargeRequest), 5000ms), StallPage::Sent::kSent) << i;
  }
  SendSignal(first_host, "KILL");
  ASSERT_TRUE(WaitUntil([&] { return ProcessDied(first_host); }, 10000ms));

  const std::string last = "queued-" + std::to_string(kQueued - 1);
  EXPECT_TRUE(WaitLogged("call hello t1 " + last, 10000ms)) << "the last request never reached a host";
  const std::vector<std::string> hosts = HostPids();
  ASSERT_GE(hosts.size(), 2u);
  EXPECT_NE(hosts.back(), first_host);
  bool answered = false;
  const auto deadline = Clock::now() + 10000ms;
  while (!answered && Clock::now() < deadline) {
    page->Pump(50ms);
    for (const std::string &text : page->texts()) {
      if (text.find("\"id\": \"" + last + "\"") != std::string::npos) answered = true;
    }
  }
  EXPECT_TRUE(answered) << "the page got no reply from the new host";
  EXPECT_FALSE(page->ended());
}

}  // namespace
}  // namespace lattix::test
