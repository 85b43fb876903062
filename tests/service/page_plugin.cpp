// The plug-in behind the service tests. It records every call, one line each, in the file named
// by LATTIX_TEST_PLUGIN_LOG: "call <fname> <tabid>". Call answers by exfunc.fname:
//   pid            {"pid":"<process id of the module host>"}
//   sleep          {"fname":"sleep"} after 1 s (a request in flight)
//   callback_now   a callback message (to the tag and name of the last setcallback) first
//   callback_thread the same callback, sent from a thread of the plug-in's own
//   anything else  {"fname":"<fname>"}
// Replies travel in the plug-in envelope {"reply":{"status":"0", "reply":...}}.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "lattix_test/test_plugin.h"

namespace {

using namespace lattix::testing;  // the test plug-in helpers

std::mutex g_mutex;
uintptr_t g_tag = 0;
std::string g_callback_name;

char *Call(const char *, const char *, const char *request) {
  const std::string fname = RequestField(request, "fname");
  RecordLine("call " + fname + " " + RequestField(request, "tabid"));
  std::string reply = "{\"fname\":\"" + fname + "\"}";
  if (fname == "pid") {
    reply = "{\"pid\":\"" + lattix::testing::HostProcessId() + "\"}";
  } else if (fname == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  } else if (fname == "callback_now") {
    std::lock_guard lock(g_mutex);
    TestPluginHost()->Callback(g_tag, nullptr, g_callback_name.c_str(), "{\"now\":true}");
  } else if (fname == "callback_thread") {
    std::jthread([] {
      std::lock_guard lock(g_mutex);
      TestPluginHost()->Callback(g_tag, nullptr, g_callback_name.c_str(), "{\"thread\":true}");
    });
  }
  return CopyReply(PluginEnvelope(reply));
}

char *SetCallback(const char *, const char *, const char *request, uintptr_t host_tag, uint32_t) {
  RecordLine("setcallback " + RequestField(request, "tabid"));
  std::lock_guard lock(g_mutex);
  g_tag = host_tag;
  g_callback_name = RequestField(request, "callback");
  return CopyReply("{\"registered\":\"" + g_callback_name + "\"}");
}

}  // namespace

const TestPlugin kTestPlugin = {Call, SetCallback, nullptr, nullptr};
