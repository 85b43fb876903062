// The module host's table of loaded plug-ins, keyed by "vendor.product.module". Entries are
// only added. The key copies, the entries and the PluginOps blocks live in task-allocator
// memory, as the plug-in contract has it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_id.h"
#include "lattix/plugin.h"
#include "platform/dynamic_library.h"

namespace lattix {

// A PluginOps block from the task allocator, zero-filled; released to it with the owner.
struct PluginOpsDeleter {
  void operator()(PluginOps *ops) const;
};
using PluginOpsBlock = std::unique_ptr<PluginOps, PluginOpsDeleter>;
PluginOpsBlock AllocatePluginOps();

class PluginTable {
 public:
  PluginTable() = default;
  PluginTable(const PluginTable &) = delete;
  PluginTable &operator=(const PluginTable &) = delete;
  // Unloads the libraries and frees every block.
  ~PluginTable();

  // The ops of the first entry whose key equals exactly, or null.
  PluginOps *Find(const ModuleId &id) const;
  // Adds an entry; returns its ops, now owned by the table.
  PluginOps &Add(const ModuleId &id, platform::DynamicLibrary library, PluginOpsBlock ops);
  // The module names of the entries of this vendor and product, in table order.
  std::vector<std::string> ModulesOf(const ModuleKey &key) const;

 private:
  struct Entry;
  struct EntryDeleter {
    void operator()(Entry *entry) const;
  };
  std::vector<std::unique_ptr<Entry, EntryDeleter>> entries_;
};

// The table of this process. It is never destroyed: plug-ins stay loaded until the process
// ends, so no library is unmapped at exit under a plug-in thread that still runs.
PluginTable &ProcessPluginTable();

}  // namespace lattix
