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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin_contract.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBlockLimit = std::chrono::seconds(60);
constexpr auto kStreamLimit = std::chrono::seconds(30);
constexpr std::size_t kStreamMessageSize = 65536;
constexpr long kDefaultStreamCount = 4096;

const HostContext *g_host = nullptr;

// The value of a string member; the requests are the tests' own or the service's tab-close
// notice, so a search for the quoted name is enough. Members the tests look up come before any
// padding.
std::string Field(std::string_view request, std::string_view name) {
  const std::string quoted = "\"" + std::string(name) + "\"";
  std::size_t at = request.find(quoted);
  if (at == std::string_view::npos) return {};
  at = request.find('"', request.find(':', at + quoted.size()));
  if (at == std::string_view::npos) return {};
  const std::size_t end = request.find('"', at + 1);
  return std::string(request.substr(at + 1, end - at - 1));
}

std::mutex g_log_mutex;

void Record(const std::string &line) {
  const char *path = std::getenv("LATTIX_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::lock_guard lock(g_log_mutex);
  std::ofstream(path, std::ios::app) << line << std::endl;
}

char *Copy(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

std::string Envelope(const std::string &reply) {
  return "{\"reply\":{\"status\":\"0\", \"reply\":" + reply + "}}";
}

std::string ProcessId() { return std::filesystem::read_symlink("/proc/self").string(); }

void Block(const std::string &id) {
  const char *dir = std::getenv("LATTIX_TEST_STALL_DIR");
  const auto deadline = Clock::now() + kBlockLimit;
  while (Clock::now() < deadline) {
    if (dir != nullptr && (std::filesystem::exists(std::filesystem::path(dir) / id) ||
                           std::filesystem::exists(std::filesystem::path(dir) / "all"))) {
      Record("released " + id);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Record("gave-up " + id);
}

struct Registration {
  uintptr_t tag = 0;
  std::string callback;
};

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

  void Register(const std::string &tab, Registration registration) {
    std::lock_guard lock(mutex_);
    registrations_[tab] = std::move(registration);
  }

  // The tab has closed: its stream stops and its registration goes.
  void Drop(const std::string &tab) {
    std::lock_guard lock(mutex_);
    registrations_.erase(tab);
    if (auto found = stops_.find(tab); found != stops_.end()) found->second->store(true);
  }

  void Start(const std::string &tab, long count) {
    std::lock_guard lock(mutex_);
    const auto found = registrations_.find(tab);
    if (found == registrations_.end()) return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (auto previous = stops_.find(tab); previous != stops_.end()) previous->second->store(true);
    stops_[tab] = stop;
    threads_.emplace_back([target = found->second, tab, count, stop] { Run(target, tab, count, *stop); });
  }

 private:
  static void Run(const Registration &target, const std::string &tab, long count,
                  const std::atomic<bool> &stop) {
    const std::string head = "{\"tab\":\"" + tab + "\",\"fill\":\"";
    std::string message = head + std::string(kStreamMessageSize - head.size() - 2, 'x') + "\"}";
    const auto deadline = Clock::now() + kStreamLimit;
    long sent = 0;
    while (sent < count && !stop.load() && Clock::now() < deadline) {
      g_host->Callback(target.tag, nullptr, target.callback.c_str(), message.c_str());
      ++sent;
    }
    Record("stream-end " + tab + " " + std::to_string(sent));
  }

  std::mutex mutex_;
  std::map<std::string, Registration> registrations_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops_;
  std::vector<std::thread> threads_;
};

Streams g_streams;

int Init(const HostContext *host) {
  g_host = host;
  Record("init " + ProcessId());
  return 0;
}

int Finalize() { return 0; }

void *Alloc(size_t size) { return std::malloc(size); }

void Free(void *block) { std::free(block); }

char *Call(const char *, const char *id_text, const char *request) {
  const std::string id(id_text);
  const std::string fname = Field(request, "fname");
  const std::string tab = Field(request, "tabid");
  Record("call " + fname + " " + tab + " " + id);
  if (fname == "pid") return Copy(Envelope("{\"pid\":\"" + ProcessId() + "\"}"));
  if (fname == "__tab_status__") {
    g_streams.Drop(tab);
    return Copy(Envelope("{}"));
  }
  if (fname == "block") Block(id);
  if (fname == "stream") {
    const std::string count = Field(request, "count");
    g_streams.Start(tab, count.empty() ? kDefaultStreamCount : std::atol(count.c_str()));
  }
  return Copy(Envelope("{\"fname\":\"" + fname + "\",\"id\":\"" + id + "\"}"));
}

char *SetCallback(const char *, const char *id, const char *request, uintptr_t host_tag, uint32_t) {
  const std::string tab = Field(request, "tabid");
  Record("setcallback " + tab + " " + id);
  g_streams.Register(tab, Registration{host_tag, Field(request, "callback")});
  return Copy(Envelope("{\"registered\":\"" + tab + "\"}"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Initialize(PluginOps *ops) {
  ops->version = 2;
  ops->size = sizeof(PluginOps);
  ops->Init = Init;
  ops->Finalize = Finalize;
  ops->Alloc = Alloc;
  ops->Free = Free;
  ops->Call = Call;
  ops->SetCallback = SetCallback;
  return 0;
}
