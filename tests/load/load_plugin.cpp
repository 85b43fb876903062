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
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "lattix_test/test_plugin.h"

namespace {

using namespace lattix::testing;  // the test plug-in helpers

TabRegistrations g_registrations;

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
      const std::optional<TabRegistrations::Target> target = g_registrations.Find(next.tab);
      if (!target) continue;  // the tab has gone
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      TestPluginHost()->Callback(target->tag, nullptr, target->callback.c_str(),
                                 ("{\"token\":\"" + next.token + "\"}").c_str());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<Pending> pending_;
  std::thread thread_;
};

LaterCallbacks g_later;

char *Call(const char *, const char *id, const char *request) {
  const std::string fname = RequestField(request, "fname");
  const std::string token = "{\"token\":\"" + std::string(id) + "\"}";
  if (fname == "pid") return CopyReply(PluginEnvelope("{\"pid\":\"" + HostProcessId() + "\"}"));
  if (fname == "__tab_status__") {
    g_registrations.Drop(RequestField(request, "tabid"));
    return CopyReply(PluginEnvelope("{}"));
  }
  if (fname == "later") g_later.Queue(RequestField(request, "tabid"), id);
  if (fname == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return CopyReply(PluginEnvelope(token));
}

char *SetCallback(const char *, const char *id, const char *request, uintptr_t host_tag, uint32_t) {
  g_registrations.Register(RequestField(request, "tabid"), {host_tag, RequestField(request, "callback")});
  return CopyReply(PluginEnvelope("{\"token\":\"" + std::string(id) + "\"}"));
}

}  // namespace

const TestPlugin kTestPlugin = {Call, SetCallback, nullptr, nullptr};
