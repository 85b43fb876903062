// Loading module plug-ins into the module host on first use, and finding them again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/module_id.h"
#include "lattix/plugin.h"

namespace lattix {

// Why LoadPlugin left a plug-in out of the table.
enum class LoadFailure {
  kProgramCheckFailed,  // the host's own program file failed its check
  kBlockedByConfig,     // no usable module entry, or the file does not match its digest
  kLibraryNotLoaded,    // the configured library could not be loaded
  kNotInitialized,      // no Initialize, Initialize failed, or it left Init, Free or Call empty
};

// The plug-in's ops, now in the table, or why it is not there: the failure, which decides what
// the page is told, and a line for the plug-in's vendor.
class LoadResult {
 public:
  LoadResult(PluginOps &ops) : ops_(&ops) {}
  LoadResult(LoadFailure failure, std::string reason)
      : failure_(failure), reason_(std::move(reason)) {}

  explicit operator bool() const { return ops_ != nullptr; }
  // Only when loaded.
  PluginOps &ops() const { return *ops_; }
  // Only when not loaded.
  LoadFailure failure() const { return failure_; }
  const std::string &reason() const { return reason_; }

 private:
  PluginOps *ops_ = nullptr;
  LoadFailure failure_ = LoadFailure::kNotInitialized;
  std::string reason_;
};

// The HostContext every plug-in's Init receives.
const HostContext &ModuleHostContext();

// The ops of the loaded plug-in, or null.
PluginOps *FindPlugin(const ModuleId &id);

// Checks the host's own program file, reads and verifies the module's configuration, loads the
// library, has its Initialize fill a PluginOps block, adds the plug-in to the table and calls
// its Init once. A plug-in already in the table is returned as it is. A library that cannot be
// set up is unloaded again and its block freed.
LoadResult LoadPlugin(const ModuleId &id);

// The loaded modules of this vendor and product, in table order.
std::vector<std::string> LoadedModules(const ModuleKey &key);
// The same names joined by ",".
std::string ListLoadedModules(const ModuleKey &key);

}  // namespace lattix
