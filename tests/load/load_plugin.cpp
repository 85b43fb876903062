// The plug-in behind the load tests. Every reply carries the request's id as its token, so a
// page can tell which request a reply answers. Call answers by exfunc.fname:
//   pid            {"pid":"<process id of the module host>"}
//   later          {"token":"<id>"} now, and a callback message {"token":"<id>"} shortly after,
//                  from a thread of the plug-in, to the registration of the request's tab
//   slow           {"token":"<id>"} after 200 ms (keeps the host busy)
//   __tab_status__ (the tab-close notice) drops the tab's registration
//   anything else  {"token":"<id>"}
// SetCallback registers the request's callback for its tab, for this connection's tag.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "plugin_contract.h"

namespace {

const HostContext *g_host = nullptr;

// The value of a string member; the requests are the tests' own or the service's tab-close
// notice, so a search for the quoted name is enough.
std::string Field(std::string_view request, std::string_view name) {
  const std::string quoted = "\"" + std::string(name) + "\"";
  std::size_t at = request.find(quoted);
  if (at == std::string_view::npos) return {};
  at = request.find('"', request.find(':', at + quoted.size()));
  if (at == std::string_view::npos) return {};
  const std::size_t end = request.find('"', at + 1);
  return std::string(request.substr(at + 1, end - at - 1));
}

char *Copy(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

struct Registration {
  uintptr_t tag = 0;
  std::string callback;
};

// Callback messages sent later from a thread of their own, a little apart so that they mix
// with the replies. The thread is stopped and joined when the host process exits.
class LaterCallbacks {
 public:
  ~LaterCallbacks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Register(const std::string &tab, Registration registration) {
    std::lock_guard lock(mutex_);
    registrations_[tab] = std::move(registration);
  }

  void Drop(const std::string &tab) {
    std::lock_guard lock(mutex_);
    registrations_.erase(tab);
  }

  void Queue(std::string tab, std::string token) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      pending_.push_back({std::move(tab), std::move(token)});
    }
    wake_.notify_one();
  }

 private:
  struct Pending {
    std::string tab;
    std::string token;
  };

  void Run() {
    std::minstd_rand random(std::random_device{}());
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      Pending next = std::move(pending_.front());
      pending_.pop_front();
      const auto found = registrations_.find(next.tab);
      if (found == registrations_.end()) continue;  // the tab has gone
      const Registration target = found->second;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      g_host->Callback(target.tag, nullptr, target.callback.c_str(),
                       ("{\"token\":\"" + next.token + "\"}").c_str());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Registration> registrations_;
  std::deque<Pending> pending_;
  std::thread thread_;
};

LaterCallbacks g_later;

std::string ProcessId() { return std::filesystem::read_symlink("/proc/self").string(); }

int Init(const HostContext *host) {
  g_host = host;
  return 0;
}

int Finalize() { return 0; }

void *Alloc(size_t size) { return std::malloc(size); }

void Free(void *block) { std::free(block); }

std::string Envelope(const std::string &reply) {
  return "{\"reply\":{\"status\":\"0\", \"reply\":" + reply + "}}";
}

char *Call(const char *, const char *id, const char *request) {
  const std::string fname = Field(request, "fname");
  const std::string token = "{\"token\":\"" + std::string(id) + "\"}";
  if (fname == "pid") return Copy(Envelope("{\"pid\":\"" + ProcessId() + "\"}"));
  if (fname == "__tab_status__") {
    g_later.Drop(Field(request, "tabid"));
    return Copy(Envelope("{}"));
  }
  if (fname == "later") g_later.Queue(Field(request, "tabid"), id);
  if (fname == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return Copy(Envelope(token));
}

char *SetCallback(const char *, const char *id, const char *request, uintptr_t host_tag, uint32_t) {
  g_later.Register(Field(request, "tabid"), Registration{host_tag, Field(request, "callback")});
  return Copy(Envelope("{\"token\":\"" + std::string(id) + "\"}"));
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
