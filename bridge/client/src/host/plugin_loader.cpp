/*
 * Brings a plug-in into the process on first request and finds it again later. LoadPlugin checks
 * the program file and the configuration, then looks in the process-wide table, and only for a new
 * plug-in loads the library, runs its Initialize and stores the result. Until the table takes them
 * over, the library and the ops block belong to local variables, so an early return releases both.
 */
#include "host/plugin_loader.h"

#include <optional>
#include <string>
#include <utility>

#include "host/module_config.h"
#include "host/module_host.h"
#include "host/plugin_table.h"
#include "host/self_check.h"
#include "platform/dynamic_library.h"
#include "platform/task_alloc.h"

namespace lattix {

const HostContext &ModuleHostContext() {
  // Static, so the pointer given to Init stays valid even if a plug-in keeps it.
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
  std::string problem;
  if (!CheckOwnProgramFile(&problem)) return {LoadFailure::kProgramCheckFailed, problem};
  std::optional<std::string> path = ReadModuleConfigForLoading(id, &problem);
  if (!path) return {LoadFailure::kBlockedByConfig, problem};
  // The lookup comes after both checks, so a plug-in that is already loaded is still refused once
  // its entry no longer verifies.
  if (PluginOps *found = FindPlugin(id)) return *found;

  platform::Expected<platform::DynamicLibrary> loaded = platform::DynamicLibrary::Load(*path);
  if (!loaded) {
    // An empty path comes from a list that does not name the module: that is the reason.
    return {LoadFailure::kLibraryNotLoaded,
            path->empty() ? problem : "cannot load " + *path + ": " + loaded.error().what};
  }
  platform::DynamicLibrary library = std::move(*loaded);
  auto initialize = library.Function<InitializeFn>("Initialize");
  if (initialize == nullptr) {
    return {LoadFailure::kNotInitialized, *path + " exports no Initialize"};
  }
  // Declared after the library, so on an early return the block is freed before the library is
  // unloaded. It starts zero-filled, so a slot that Initialize skips reads as null below.
  PluginOpsBlock ops = AllocatePluginOps();
  if (!ops) return {LoadFailure::kNotInitialized, "no memory for the plug-in's table"};
  if (const int code = initialize(ops.get()); code != 0) {
    return {LoadFailure::kNotInitialized,
            "Initialize of " + *path + " returned " + std::to_string(code) + ", not 0"};
  }
  // Slots the host calls without asking: a plug-in that leaves one empty would crash it.
  std::string empty_slots;
  // Collects the names of all empty slots for one message: with Init and Call empty it reads
  // "Init, Call".
  for (const auto &[slot, name] :
       {std::pair{ops->Init != nullptr, "Init"}, std::pair{ops->Free != nullptr, "Free"},
        std::pair{ops->Call != nullptr, "Call"}}) {
    if (!slot) empty_slots += (empty_slots.empty() ? "" : ", ") + std::string(name);
  }
  if (!empty_slots.empty()) {
    return {LoadFailure::kNotInitialized,
            "Initialize of " + *path + " left " + empty_slots + " empty"};
  }

  // The plug-in enters the table before Init runs, and Init's result is not looked at.
  PluginOps &added = ProcessPluginTable().Add(id, std::move(library), std::move(ops));
  added.Init(&ModuleHostContext());
  return added;
}

std::vector<std::string> LoadedModules(const ModuleKey &key) {
  return ProcessPluginTable().ModulesOf(key);
}

std::string ListLoadedModules(const ModuleKey &key) {
  std::string joined;
  // A flag instead of a test for an empty text, so an empty first name still gets its comma: ""
  // and "dex" give ",dex".
  bool first = true;
  for (const std::string &module : LoadedModules(key)) {
    if (!first) joined += ',';
    joined += module;
    first = false;
  }
  return joined;
}

}  // namespace lattix
