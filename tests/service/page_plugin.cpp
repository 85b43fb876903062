// The plug-in behind the service tests. It records every call, one line each, in the file named
// by LATTIX_TEST_PLUGIN_LOG: "call <fname> <tabid>". Call answers by exfunc.fname:
//   pid            {"pid":"<process id of the module host>"}
//   sleep          {"fname":"sleep"} after 1 s (a request in flight)
//   callback_now   a callback message (to the tag and name of the last setcallback) first
//   anything else  {"fname":"<fname>"}
// Replies travel in the plug-in envelope {"reply":{"status":"0", "reply":...}}.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plugin_contract.h"

namespace {

const HostContext *g_host = nullptr;
std::mutex g_mutex;
uintptr_t g_tag = 0;
std::string g_callback_name;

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

void Record(const std::string &line) {
  const char *path = std::getenv("LATTIX_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::lock_guard lock(g_mutex);
  std::ofstream(path, std::ios::app) << line << "\n";
}

char *Copy(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

std::string ProcessId() { return std::filesystem::read_symlink("/proc/self").string(); }

int Init(const HostContext *host) {
  g_host = host;
  return 0;
}

int Finalize() { return 0; }

void *Alloc(size_t size) { return std::malloc(size); }

void Free(void *block) { std::free(block); }

char *Call(const char *, const char *, const char *request) {
  const std::string fname = Field(request, "fname");
  Record("call " + fname + " " + Field(request, "tabid"));
  std::string reply = "{\"fname\":\"" + fname + "\"}";
  if (fname == "pid") {
    reply = "{\"pid\":\"" + ProcessId() + "\"}";
  } else if (fname == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  } else if (fname == "callback_now") {
    std::lock_guard lock(g_mutex);
    g_host->Callback(g_tag, nullptr, g_callback_name.c_str(), "{\"now\":true}");
  }
  return Copy("{\"reply\":{\"status\":\"0\", \"reply\":" + reply + "}}");
}

char *SetCallback(const char *, const char *, const char *request, uintptr_t host_tag, uint32_t) {
  Record("setcallback " + Field(request, "tabid"));
  std::lock_guard lock(g_mutex);
  g_tag = host_tag;
  g_callback_name = Field(request, "callback");
  return Copy("{\"registered\":\"" + g_callback_name + "\"}");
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
