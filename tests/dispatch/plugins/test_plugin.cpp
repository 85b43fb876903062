// A module plug-in for the tests, built in several variants (see CMakeLists.txt). It records
// what the host does to it, one line per event, in the file named by LATTIX_TEST_PLUGIN_LOG:
//   loaded / unloaded            the library was mapped / unmapped
//   init <mode>                  Init, with the host's mode
//   call <fname> <tabid>         Call, with the request's exfunc.fname and tabid
//   setcallback <tag>            SetCallback, with the host tag
//   free <text>                  Free, with the reply text handed back
// Call answers by exfunc.fname: "reply" a reply naming the plug-in, "empty" an empty text,
// "null" nothing, "callback_now" a callback sent before returning, "callbacks" a burst of
// callbacks sent from a thread of the plug-in while the host goes on.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plugin_contract.h"

#ifndef TEST_PLUGIN_NAME
#error TEST_PLUGIN_NAME names the variant
#endif

namespace {

constexpr int kBurstCallbacks = 200;

const HostContext *g_host = nullptr;
uintptr_t g_tag = 0;
std::string g_callback_name;
std::mutex g_mutex;

void Record(const std::string &line) {
  const char *path = std::getenv("LATTIX_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::ofstream(path, std::ios::app) << TEST_PLUGIN_NAME << " " << line << "\n";
}

// The text of a string member in the request, found by its spelling; the test writes the
// requests, so a plain search is enough here.
std::string Field(std::string_view request, std::string_view name) {
  std::string marker = "\"" + std::string(name) + "\": \"";
  std::size_t at = request.find(marker);
  if (at == std::string_view::npos) return {};
  at += marker.size();
  return std::string(request.substr(at, request.find('"', at) - at));
}

char *Copy(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

struct Worker {
  std::thread thread;
  ~Worker() {
    if (thread.joinable()) thread.join();
  }
};
Worker g_worker;

struct LoadMark {
  LoadMark() { Record("loaded"); }
  ~LoadMark() { Record("unloaded"); }
};
LoadMark g_load_mark;

[[maybe_unused]] void SendCallbacks(uintptr_t tag, std::string name, int count) {
  const std::string padding(1500, 'p');
  for (int i = 0; i < count; ++i) {
    std::string reply = "{\"seq\":" + std::to_string(i) + ", \"pad\":\"" + padding + "\"}";
    g_host->Callback(tag, nullptr, name.c_str(), reply.c_str());
  }
}

[[maybe_unused]] int Init(const HostContext *host) {
  g_host = host;
  Record("init " + std::to_string(host->mode) + " " + std::to_string(host->size));
  return 0;
}

[[maybe_unused]] int Finalize() { return 0; }

[[maybe_unused]] void *Alloc(size_t size) { return std::malloc(size); }

[[maybe_unused]] void Free(void *block) {
  Record("free " + std::string(static_cast<const char *>(block)));
  std::free(block);
}

[[maybe_unused]] char *Call(const char * /*origin*/, const char * /*id*/, const char *request) {
  const std::string fname = Field(request, "fname");
  Record("call " + fname + " " + Field(request, "tabid"));
  if (fname == "null") return nullptr;
  if (fname == "empty") return Copy("");
  if (fname == "callback_now") {
    g_host->Callback(g_tag, nullptr, g_callback_name.c_str(), "{\"now\":true}");
  } else if (fname == "callbacks") {
    if (g_worker.thread.joinable()) g_worker.thread.join();
    g_worker.thread = std::thread(SendCallbacks, g_tag, g_callback_name, kBurstCallbacks);
  }
  return Copy("{\"reply\":{\"status\":\"0\", \"reply\":\"" TEST_PLUGIN_NAME " " + fname + "\"}}");
}

#ifndef TEST_PLUGIN_NO_SET_CALLBACK
[[maybe_unused]] char *SetCallback(const char * /*origin*/, const char * /*id*/, const char *request,
                  uintptr_t host_tag, uint32_t /*key_flag*/) {
  g_tag = host_tag;
  g_callback_name = Field(request, "callback");
  Record("setcallback " + std::to_string(host_tag));
  return Copy("{\"registered\":\"" + g_callback_name + "\"}");
}
#endif

}  // namespace

#ifndef TEST_PLUGIN_NO_INITIALIZE
extern "C" __attribute__((visibility("default"))) int Initialize(PluginOps *ops) {
  ops->version = 2;
  ops->size = sizeof(PluginOps);
  ops->Init = Init;
  ops->Finalize = Finalize;
  ops->Alloc = Alloc;
  ops->Free = Free;
  ops->Call = Call;
#ifndef TEST_PLUGIN_NO_SET_CALLBACK
  ops->SetCallback = SetCallback;
#endif
#ifdef TEST_PLUGIN_INITIALIZE_FAILS
  return 1;
#else
  return 0;
#endif
}
#endif
