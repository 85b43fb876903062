#include "host/plugin_loader.h"

#include <optional>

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

PluginOps *FindPlugin(const ModuleId &id) { return ProcessPluginTable().Find(id); }

LoadResult LoadPlugin(const ModuleId &id) {
  if (!CheckOwnProgramFile()) return LoadFailure::kProgramCheckFailed;
  std::optional<std::string> path = ReadModuleConfigForLoading(id);
  if (!path) return LoadFailure::kBlockedByConfig;
  if (PluginOps *found = FindPlugin(id)) return *found;

  platform::DynamicLibrary library = platform::DynamicLibrary::Load(*path);
  if (!library.IsLoaded()) return LoadFailure::kLibraryNotLoaded;
  auto initialize = library.Function<InitializeFn>("Initialize");
  if (initialize == nullptr) return LoadFailure::kNotInitialized;
  PluginOpsBlock ops = AllocatePluginOps();
  if (!ops || initialize(ops.get()) != 0) return LoadFailure::kNotInitialized;
  // Slots the host calls without asking: a plug-in that leaves one empty would crash it.
  if (ops->Init == nullptr || ops->Free == nullptr || ops->Call == nullptr) {
    return LoadFailure::kNotInitialized;
  }

  PluginOps &added = ProcessPluginTable().Add(id, std::move(library), std::move(ops));
  added.Init(&ModuleHostContext());
  return added;
}

std::vector<std::string> LoadedModules(const ModuleKey &key) {
  return ProcessPluginTable().ModulesOf(key);
}

std::string ListLoadedModules(const ModuleKey &key) {
  std::string joined;
  bool first = true;
  for (const std::string &module : LoadedModules(key)) {
    if (!first) joined += ',';
    joined += module;
    first = false;
  }
  return joined;
}

}  // namespace lattix
