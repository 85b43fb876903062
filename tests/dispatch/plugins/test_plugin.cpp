// A module plug-in for the tests, built in several variants (see CMakeLists.txt). It records
// what the host does to it, one line per event, in the file named by LATTIX_TEST_PLUGIN_LOG:
//   loaded / unloaded            the library was mapped / unmapped
//   init <mode> <size>           Init, with the host's mode and the size of its context
//   call <fname> <tabid>         Call, with the request's exfunc.fname and tabid
//   setcallback <tag>            SetCallback, with the host tag
//   free <text>                  Free, with the reply text handed back
// Call answers by exfunc.fname: "reply" a reply naming the plug-in, "empty" an empty text,
// "null" nothing, "callback_now" a callback sent before returning, "callbacks" a burst of
// callbacks sent from a thread of the plug-in while the host goes on.
#include <string>
#include <thread>

#include "lattix_test/test_plugin.h"

#ifndef TEST_PLUGIN_NAME
#error TEST_PLUGIN_NAME names the variant
#endif

namespace {

using namespace lattix::testing;  // the test plug-in helpers

constexpr int kBurstCallbacks = 200;

uintptr_t g_tag = 0;
std::string g_callback_name;

void Record(const std::string &line) { lattix::testing::RecordLine(TEST_PLUGIN_NAME " " + line); }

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

void SendCallbacks(uintptr_t tag, std::string name, int count) {
  const std::string padding(1500, 'p');
  for (int i = 0; i < count; ++i) {
    std::string reply = "{\"seq\":" + std::to_string(i) + ", \"pad\":\"" + padding + "\"}";
    TestPluginHost()->Callback(tag, nullptr, name.c_str(), reply.c_str());
  }
}

void OnInit(const HostContext *host) {
  Record("init " + std::to_string(host->mode) + " " + std::to_string(host->size));
}

void OnFree(const char *reply) { Record("free " + std::string(reply)); }

char *Call(const char * /*origin*/, const char * /*id*/, const char *request) {
  const std::string fname = RequestField(request, "fname");
  Record("call " + fname + " " + RequestField(request, "tabid"));
  if (fname == "null") return nullptr;
  if (fname == "empty") return CopyReply("");
  if (fname == "callback_now") {
    TestPluginHost()->Callback(g_tag, nullptr, g_callback_name.c_str(), "{\"now\":true}");
  } else if (fname == "callbacks") {
    if (g_worker.thread.joinable()) g_worker.thread.join();
    g_worker.thread = std::thread(SendCallbacks, g_tag, g_callback_name, kBurstCallbacks);
  }
  return CopyReply("{\"reply\":{\"status\":\"0\", \"reply\":\"" TEST_PLUGIN_NAME " " + fname + "\"}}");
}

#ifdef TEST_PLUGIN_NO_SET_CALLBACK
constexpr auto SetCallback = nullptr;
#else
char *SetCallback(const char * /*origin*/, const char * /*id*/, const char *request,
                  uintptr_t host_tag, uint32_t /*key_flag*/) {
  g_tag = host_tag;
  g_callback_name = RequestField(request, "callback");
  Record("setcallback " + std::to_string(host_tag));
  return CopyReply("{\"registered\":\"" + g_callback_name + "\"}");
}
#endif

}  // namespace

const TestPlugin kTestPlugin = {Call, SetCallback, OnInit, OnFree};
