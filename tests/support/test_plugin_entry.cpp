// The part of every test plug-in that the plug-in contract fixes (see lattix_test/test_plugin.h).
// Compiled into each plug-in, with the plug-in's own compile definitions.
#include "lattix_test/test_plugin.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// Written by Init and read through TestPluginHost; atomic, so a plug-in's own threads may ask for
// it at any time.
std::atomic<const HostContext *> host_context{nullptr};
std::mutex record_mutex;

// Unused in the variant without Initialize.
[[maybe_unused]] int Init(const HostContext *host) {
  // Stored before OnInit runs, so that OnInit can already use TestPluginHost.
  host_context.store(host);
  if (kTestPlugin.OnInit != nullptr) kTestPlugin.OnInit(host);
  return 0;
}

[[maybe_unused]] int Finalize() { return 0; }

[[maybe_unused]] void *Alloc(size_t size) { return std::malloc(size); }

[[maybe_unused]] void Free(void *block) {
  // OnFree has to come first: it reads the reply, which is gone after std::free.
  if (kTestPlugin.OnFree != nullptr) kTestPlugin.OnFree(static_cast<const char *>(block));
  std::free(block);
}

}  // namespace

extern "C" const HostContext *TestPluginHost(void) { return host_context.load(); }

// Null text becomes an empty reply, because a string_view must not be built from a null pointer.
extern "C" char *TestPluginCopy(const char *text) {
  return lattix::testing::CopyReply(text != nullptr ? text : "");
}

namespace lattix::testing {

char *CopyReply(std::string_view text) {
  // The extra byte is for the terminator, which a string_view need not have. The block comes from
  // malloc because Free hands it to std::free.
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

std::string PluginEnvelope(std::string_view reply) {
  // reply goes in as it stands, so it must already be JSON: 1 gives {"reply":{"status":"0",
  // "reply":1}}, and a text needs its own quotes.
  return "{\"reply\":{\"status\":\"0\", \"reply\":" + std::string(reply) + "}}";
}

std::string RequestField(std::string_view request, std::string_view name) {
  // The quotes belong to the search, so looking for id does not stop at "tabid".
  const std::string quoted = "\"" + std::string(name) + "\"";
  std::size_t at = request.find(quoted);
  if (at == std::string_view::npos) return {};
  // In {"id":"a1"} the name is found at 1, the colon at 5 and the opening quote at 6; the closing
  // quote at 9 leaves a1. Without a colon the inner search gives npos, the outer one then finds
  // nothing, and the result is empty.
  at = request.find('"', request.find(':', at + quoted.size()));
  if (at == std::string_view::npos) return {};
  const std::size_t end = request.find('"', at + 1);
  return std::string(request.substr(at + 1, end - at - 1));
}

void RecordLine(std::string_view line) {
  const char *path = std::getenv("LATTIX_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::lock_guard lock(record_mutex);
  // The temporary stream closes at the end of the statement, so the line has left the buffer
  // before the lock is released.
  std::ofstream(path, std::ios::app) << line << '\n';
}

std::string HostProcessId() { return std::to_string(::getpid()); }

}  // namespace lattix::testing

#ifndef LATTIX_TEST_PLUGIN_NO_INITIALIZE
#ifdef _WIN32
#define LATTIX_TEST_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define LATTIX_TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
LATTIX_TEST_PLUGIN_EXPORT int Initialize(PluginOps *ops) {
  if (ops == nullptr) return -1;
  ops->version = 2;
  ops->size = sizeof(PluginOps);
  ops->Init = Init;
  ops->Finalize = Finalize;
  ops->Alloc = Alloc;
  ops->Free = Free;
#ifdef LATTIX_TEST_PLUGIN_NO_CALL
  ops->Call = nullptr;
#else
  ops->Call = kTestPlugin.Call;
#endif
  ops->SetCallback = kTestPlugin.SetCallback;
#ifdef LATTIX_TEST_PLUGIN_INITIALIZE_FAILS
  return 1;
#else
  return 0;
#endif
}
#endif
