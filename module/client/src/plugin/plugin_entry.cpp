// The plug-in's one export, Initialize, and the C entries it puts into the host's table. No
// exception leaves an entry: a failure inside becomes the entry's "nothing" value.
#include <cstdint>

#include "dex_plugin.h"
#include "lattix/plugin.h"
#include "plugin_memory.h"

namespace lattix::dex {
namespace {

inline constexpr std::uint32_t kOpsVersion = 2;

template <typename Result, typename Body>
Result Guarded(Result on_failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_failure;
  }
}

int InitEntry(const HostContext *host) {
  return Guarded(0, [&] { return DexPlugin::Instance().Init(host); });
}

int FinalizeEntry() {
  return Guarded(0, [] { return DexPlugin::Instance().Finalize(); });
}

char *CallEntry(const char *origin, const char *id, const char *request) {
  return Guarded<char *>(nullptr, [&] { return DexPlugin::Instance().Call(origin, id, request); });
}

char *SetCallbackEntry(const char *origin, const char *id, const char *request,
                       std::uintptr_t host_tag, std::uint32_t key_flag) {
  return Guarded<char *>(nullptr, [&] {
    return DexPlugin::Instance().SetCallback(origin, id, request, host_tag, key_flag);
  });
}

}  // namespace
}  // namespace lattix::dex

extern "C" int Initialize(PluginOps *ops) {
  using namespace lattix::dex;
  if (ops == nullptr) return -1;
  ops->version = kOpsVersion;
  ops->size = sizeof(PluginOps);
  ops->Init = &InitEntry;
  ops->Finalize = &FinalizeEntry;
  ops->Alloc = &PluginAlloc;
  ops->Free = &PluginFree;
  ops->Call = &CallEntry;
  ops->SetCallback = &SetCallbackEntry;
  return 0;
}
