#include "host/plugin_loader.h"

#include "host/module_config.h"
#include "host/module_host.h"
#include "host/plugin_table.h"
#include "host/self_check.h"
#include "platform/dynamic_library.h"
#include "platform/task_alloc.h"

namespace lattix {

const HostContext &ModuleHostContext() {
  static const HostContext context = {
      LATTIX_HOST_CONTEXT_VERSION,
      sizeof(HostContext),
      LATTIX_HOST_MODE_BRIDGE,
      [](std::size_t size) { return platform::TaskAlloc(size); },
      [](void *block) { platform::TaskFree(block); },
      &PostCallback,
  };
  return context;
}

PluginOps *FindPlugin(std::string_view product, std::string_view vendor, std::string_view module) {
  return ProcessPluginTable().Find(vendor, product, module);
}

int LoadPlugin(std::string_view product, std::string_view vendor, std::string_view module) {
  if (!CheckOwnProgramFile()) return kLoadProgramCheckFailed;
  std::string path = ReadModuleConfig(product, vendor, module, true);
  if (path == kBlockClientMarker) return kLoadBlockedByConfig;
  if (FindPlugin(product, vendor, module) != nullptr) return kLoadDone;

  platform::DynamicLibrary library = platform::DynamicLibrary::Load(path);
  if (!library.IsLoaded()) return kLoadLibraryFailed;
  auto initialize = library.Function<InitializeFn>("Initialize");
  if (initialize == nullptr) return kLoadDone;
  PluginOpsBlock ops = AllocatePluginOps();
  if (!ops || initialize(ops.get()) != 0) return kLoadDone;
  // Slots the host calls without asking: a plug-in that leaves one empty would crash it.
  if (ops->Init == nullptr || ops->Free == nullptr || ops->Call == nullptr) return kLoadDone;

  PluginOps *added =
      ProcessPluginTable().Add(vendor, product, module, std::move(library), std::move(ops));
  added->Init(&ModuleHostContext());
  return kLoadDone;
}

std::vector<std::string> LoadedModules(std::string_view product, std::string_view vendor) {
  return ProcessPluginTable().ModulesOf(vendor, product);
}

std::string ListLoadedModules(std::string_view product, std::string_view vendor) {
  std::string joined;
  bool first = true;
  for (const std::string &module : LoadedModules(product, vendor)) {
    if (!first) joined += ',';
    joined += module;
    first = false;
  }
  return joined;
}

}  // namespace lattix
