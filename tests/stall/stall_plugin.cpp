// The plug-in behind the stall tests: calls that keep the module host busy for as long as the
// test wants, and a flood of callback messages. Every call is recorded, one line each and in the
// order the host made them, in the file named by LATTIX_TEST_PLUGIN_LOG:
//   init <pid>                     when the host initialises the plug-in
//   call <fname> <tabid> <id>      every Call (the tab-close notice: fname "__tab_status__")
//   setcallback <tabid> <id>       every SetCallback
//   released <id> / gave-up <id>   a block call returning
//   stream-end <tabid> <sent>      a stream thread ending
// Call answers by exfunc.fname:
//   pid            {"pid":"<process id of the module host>"}
//   block          returns only once a file named <id> or "all" exists in the folder named by
//                  LATTIX_TEST_STALL_DIR (or after 60 s, so a lost test never leaves a host stuck)
//   stream         at once; a thread of the plug-in then sends callback messages of 64 KiB to
//                  the tab's registration as fast as the host takes them, until the tab's
//                  tab-close notice, the request's "count" (default 4096) or 30 s
//   __tab_status__ ends the tab's stream and drops its registration
//   anything else  {"fname":"<fname>","id":"<id>"}
// SetCallback registers the request's callback name for its tab, for this connection's tag.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lattix_test/test_plugin.h"

namespace {

using namespace lattix::testing;  // the test plug-in helpers

using Clock = std::chrono::steady_clock;

constexpr auto kBlockLimit = std::chrono::seconds(60);
constexpr auto kStreamLimit = std::chrono::seconds(30);
constexpr std::size_t kStreamMessageSize = 65536;
constexpr long kDefaultStreamCount = 4096;

void Block(const std::string &id) {
  const char *dir = std::getenv("LATTIX_TEST_STALL_DIR");
  const auto deadline = Clock::now() + kBlockLimit;
  while (Clock::now() < deadline) {
    if (dir != nullptr && (std::filesystem::exists(std::filesystem::path(dir) / id) ||
                           std::filesystem::exists(std::filesystem::path(dir) / "all"))) {
      RecordLine("released " + id);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RecordLine("gave-up " + id);
}

// The tabs' registrations and their stream threads. The threads are told to stop and joined
// when the host process exits; by then the host has closed its callback pipe, so a thread
// waiting in a callback write is let go.
class Streams {
 public:
  ~Streams() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (auto &[tab, stop] : stops_) stop->store(true);
      threads.swap(threads_);
    }
    for (std::thread &thread : threads) thread.join();
  }

  void Register(const std::string &tab, TabRegistrations::Target target) {
    registrations_.Register(tab, std::move(target));
  }

  // The tab has closed: its stream stops and its registration goes.
  void Drop(const std::string &tab) {
    registrations_.Drop(tab);
    std::lock_guard lock(mutex_);
    if (auto found = stops_.find(tab); found != stops_.end()) found->second->store(true);
  }

  void Start(const std::string &tab, long count) {
    const std::optional<TabRegistrations::Target> target = registrations_.Find(tab);
    if (!target) return;
    std::lock_guard lock(mutex_);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (auto previous = stops_.find(tab); previous != stops_.end()) previous->second->store(true);
    stops_[tab] = stop;
    threads_.emplace_back([target = *target, tab, count, stop] { Run(target, tab, count, *stop); });
  }

 private:
  static void Run(const TabRegistrations::Target &target, const std::string &tab, long count,
                  const std::atomic<bool> &stop) {
    const std::string head = "{\"tab\":\"" + tab + "\",\"fill\":\"";
    std::string message = head + std::string(kStreamMessageSize - head.size() - 2, 'x') + "\"}";
    const auto deadline = Clock::now() + kStreamLimit;
    long sent = 0;
    while (sent < count && !stop.load() && Clock::now() < deadline) {
      TestPluginHost()->Callback(target.tag, nullptr, target.callback.c_str(), message.c_str());
      ++sent;
    }
    RecordLine("stream-end " + tab + " " + std::to_string(sent));
  }

  TabRegistrations registrations_;
  std::mutex mutex_;  // guards the stops and threads
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops_;
  std::vector<std::thread> threads_;
};

Streams g_streams;

void OnInit(const HostContext *) { RecordLine("init " + HostProcessId()); }

char *Call(const char *, const char *id_text, const char *request) {
  const std::string id(id_text);
  const std::string fname = RequestField(request, "fname");
  const std::string tab = RequestField(request, "tabid");
  RecordLine("call " + fname + " " + tab + " " + id);
  if (fname == "pid") return CopyReply(PluginEnvelope("{\"pid\":\"" + HostProcessId() + "\"}"));
  if (fname == "__tab_status__") {
    g_streams.Drop(tab);
    return CopyReply(PluginEnvelope("{}"));
  }
  if (fname == "block") Block(id);
  if (fname == "stream") {
    const std::string count = RequestField(request, "count");
    g_streams.Start(tab, count.empty() ? kDefaultStreamCount : std::atol(count.c_str()));
  }
  return CopyReply(PluginEnvelope("{\"fname\":\"" + fname + "\",\"id\":\"" + id + "\"}"));
}

char *SetCallback(const char *, const char *id, const char *request, uintptr_t host_tag, uint32_t) {
  const std::string tab = RequestField(request, "tabid");
  RecordLine("setcallback " + tab + " " + id);
  g_streams.Register(tab, {host_tag, RequestField(request, "callback")});
  return CopyReply(PluginEnvelope("{\"registered\":\"" + tab + "\"}"));
}

}  // namespace

const TestPlugin kTestPlugin = {Call, SetCallback, OnInit, nullptr};
