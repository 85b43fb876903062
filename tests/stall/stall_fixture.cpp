/*
 * Sets up and clears away a stall test's surroundings, and measures the service from outside by
 * process id. Files dropped in the stall folder let blocked plug-in calls go, and lines in the
 * plug-in log tell which hosts started and what was called. Clean-up follows that path in order:
 * release, stop the service, then look for hosts still alive. The waits poll with a limit, so a
 * stuck service shows up as a failed check.
 */
#include "stall_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/environment.h"
#include "process_figures.h"

namespace lattix::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void StallTest::SetUp() {
  ServiceTest::SetUp();
  fs::create_directory(dir() / "stall");
  // The module hosts inherit it.
  OverrideEnvironment("LATTIX_TEST_STALL_DIR", (dir() / "stall").string());
  // Under AddressSanitizer the memory of every message the service ever handled would count as
  // held; the memory bounds are about what the service holds.
  OverrideEnvironment("ASAN_OPTIONS", WithSmallAsanQuarantine(platform::EnvironmentValue("ASAN_OPTIONS")));
}

void StallTest::TearDown() {
  // Blocked calls go first; a host still held in one could use up the time given to the stop.
  Release("all");
  if (service().IsValid() && service().IsRunning() && !StopService(15000ms)) {
    service().Terminate();
    service().WaitFor(5000ms);
  }
  // A host that outlived a failed stop is ended here, so no test leaves one behind.
  for (const std::string &pid : HostPids()) {
    // A host may still be on its way out after the stop, so it gets 2 s before it counts as left
    // over.
    if (WaitUntil([&] { return ProcessDied(pid); }, 2000ms)) continue;
    std::ifstream cmdline(fs::path("/proc") / pid / "cmdline");
    std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (arguments.find("-c/") == std::string::npos) continue;  // the number went to another process
    ADD_FAILURE() << "module host " << pid << " was left running";
    SendSignal(pid, "KILL");
    WaitUntil([&] { return ProcessDied(pid); }, 5000ms);
  }
  ServiceTest::TearDown();
}

std::unique_ptr<StallPage> StallTest::OpenStalling(const std::string &path) {
  StallPage::Options options;
  options.port = port();
  options.path = path;
  options.certificate_pem = Certificate();
  std::string error;
  auto page = StallPage::Open(options, &error);
  EXPECT_TRUE(page) << path << ": " << error;
  return page;
}

std::unique_ptr<PageClient> StallTest::TryOpen(const std::string &path) {
  PageClient::Options options;
  options.path = path;
  options.certificate_pem = Certificate();
  options.port = port();
  return PageClient::Open(options);
}

void StallTest::Release(const std::string &token) { std::ofstream(dir() / "stall" / token) << "go\n"; }

std::vector<std::string> StallTest::HostPids() const {
  std::vector<std::string> pids;
  for (const std::string &line : PluginLog()) {
    // Drops the five characters of the prefix: "init 4242" gives "4242".
    if (line.starts_with("init ")) pids.push_back(line.substr(5));
  }
  return pids;
}

bool StallTest::WaitLogged(const std::string &line, milliseconds limit) const {
  return WaitUntil([&] { return PluginLogHas(line); }, limit);
}

bool StallTest::WaitLogQuiet(milliseconds quiet, milliseconds limit) const {
  std::size_t lines = PluginLog().size();
  auto still_since = std::chrono::steady_clock::now();
  return WaitUntil(
      [&] {
        const std::size_t now = PluginLog().size();
        // A changed count restarts the quiet period: with quiet at 200 ms, a line seen at 150 ms
        // moves the earliest success to about 350 ms.
        if (now != lines) {
          lines = now;
          still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since >= quiet;
      },
      limit);
}

long StallTest::SettledRssKib() {
  long last = 0;
  auto still_since = std::chrono::steady_clock::now();
  WaitUntil(
      [&] {
        const auto figures = ReadProcessFigures(service().Id());
        // The process can no longer be read, so the wait ends with the last value kept, or 0 if
        // there was none.
        if (!figures) return true;
        // Compared with the value that began the period, not the previous sample, so slow growth
        // counts too: from 50000, 50900 passes but 51100 restarts the wait.
        if (std::abs(figures->rss_kib - last) > 1024) {
          last = figures->rss_kib;
          still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since >= 300ms;
      },
      5000ms);
  return last;
}

RssWatch::RssWatch(int pid, long limit_kib) : limit_kib_(limit_kib) {
  thread_ = std::thread([this, pid] {
    while (!stop_.load()) {
      if (const auto figures = ReadProcessFigures(pid)) {
        long peak = peak_kib_.load();
        // A failed exchange reloads peak, so the loop ends once this sample is stored or is no
        // longer the higher one.
        while (figures->rss_kib > peak && !peak_kib_.compare_exchange_weak(peak, figures->rss_kib)) {
        }
      }
      std::this_thread::sleep_for(10ms);
    }
  });
}

RssWatch::~RssWatch() {
  stop_.store(true);
  thread_.join();
}

std::optional<long> CpuTicks(int pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (name) state ppid ...": utime and stime are the 12th and 13th fields after the name.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) utime = std::stol(field);
    if (i == 13) stime = std::stol(field);
  }
  return utime + stime;
}

std::string WithMembers(const Request &request, const std::string &members) {
  const std::string text = request.Text();
  // The text must start with its brace and already hold a member, because a comma follows the new
  // ones.
  return "{" + members + ", " + text.substr(1);
}

std::string Padded(const Request &request, std::size_t size) {
  // The length with an empty pad tells how much to fill: for size 100 and bare 60, 40 x's give
  // exactly 100. A size below bare gives the bare length.
  const std::size_t bare = WithMembers(request, "\"pad\": \"\"").size();
  return WithMembers(request, "\"pad\": \"" + std::string(size > bare ? size - bare : 0, 'x') + "\"");
}

std::optional<std::string> AskWithin(PageClient &page, const std::string &text, milliseconds limit,
                                     milliseconds *took) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> reply;
  // The limit covers only the wait for the reply, while took also includes the send and is set
  // even when nothing came back.
  if (page.Send(text)) reply = page.Receive(limit);
  if (took != nullptr) {
    *took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return reply;
}

}  // namespace lattix::test
