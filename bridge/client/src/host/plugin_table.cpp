/*
 * Keeps the loaded plug-ins in a vector of separately allocated entries that is searched from
 * front to back. Each entry owns its key copy, its library and its ops block, and the vendor,
 * product and module names are views cut from that key by stored lengths. Because the vector holds
 * pointers, ops handed out by Find or Add stay where they are when it grows.
 */
#include "host/plugin_table.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/task_alloc.h"

namespace lattix {

namespace {

struct TaskFreeDeleter {
  void operator()(void *block) const { platform::TaskFree(block); }
};
using TaskBlock = std::unique_ptr<char, TaskFreeDeleter>;

// Keeps an object without ever running its destructor.
template <typename T>
union NoDestructor {
  NoDestructor() : value() {}
  ~NoDestructor() {}
  T value;
};

}  // namespace

// One table entry, itself in a task-allocator block. The key copy gets key length + 10 bytes.
struct PluginTable::Entry {
  TaskBlock key;
  std::size_t key_length = 0;
  std::size_t vendor_length = 0;
  std::size_t product_length = 0;
  platform::DynamicLibrary library;
  // Members are destroyed in reverse order, so the ops block is freed before the library is
  // unloaded.
  PluginOpsBlock ops;

  std::string_view Key() const { return std::string_view(key.get(), key_length); }
  std::string_view Vendor() const { return Key().substr(0, vendor_length); }
  // The lengths are stored because a vendor may itself contain points. For "a.b.c.dex" with vendor
  // length 3 and product length 1, the product starts at 4 and the module at 6.
  std::string_view Product() const { return Key().substr(vendor_length + 1, product_length); }
  std::string_view Module() const { return Key().substr(vendor_length + product_length + 2); }
};

void PluginOpsDeleter::operator()(PluginOps *ops) const { platform::TaskFree(ops); }

PluginOpsBlock AllocatePluginOps() {
  auto *ops = static_cast<PluginOps *>(platform::TaskAlloc(sizeof(PluginOps)));
  if (ops != nullptr) std::memset(ops, 0, sizeof(PluginOps));
  return PluginOpsBlock(ops);
}

void PluginTable::EntryDeleter::operator()(Entry *entry) const {
  // The entry was constructed in a task-allocator block, so its destructor has to run by hand
  // before the block goes back.
  std::destroy_at(entry);
  platform::TaskFree(entry);
}

PluginTable::~PluginTable() = default;

PluginOps *PluginTable::Find(const ModuleId &id) const {
  if (entries_.empty()) return nullptr;
  const std::string key = PluginKey(id);
  for (const auto &entry : entries_) {
    if (entry->Key() == key) return entry->ops.get();
  }
  return nullptr;
}

// Does not look for an existing entry: a second one with the same key would be hidden from Find by
// the first but still listed by ModulesOf. LoadPlugin therefore calls Find first.
PluginOps &PluginTable::Add(const ModuleId &id, platform::DynamicLibrary library,
                            PluginOpsBlock ops) {
  const std::string key = PluginKey(id);
  TaskBlock key_copy(static_cast<char *>(platform::TaskAlloc(key.size() + 10)));
  void *storage = platform::TaskAlloc(sizeof(Entry));
  if (!key_copy || storage == nullptr) {
    // The key copy frees itself when the exception leaves, but the storage has no owner yet.
    platform::TaskFree(storage);
    throw std::bad_alloc();
  }
  // The zeroed extra bytes leave the key copy NUL-terminated.
  std::memset(key_copy.get(), 0, key.size() + 10);
  std::memcpy(key_copy.get(), key.data(), key.size());
  std::unique_ptr<Entry, EntryDeleter> entry(std::construct_at(static_cast<Entry *>(storage)));
  entry->key = std::move(key_copy);
  entry->key_length = key.size();
  entry->vendor_length = id.vendor.size();
  entry->product_length = id.product.size();
  entry->library = std::move(library);
  entry->ops = std::move(ops);
  // Taken before the entry is moved away; the block it refers to does not move.
  PluginOps &added = *entry->ops;
  entries_.push_back(std::move(entry));
  return added;
}

std::vector<std::string> PluginTable::ModulesOf(const ModuleKey &key) const {
  std::vector<std::string> modules;
  for (const auto &entry : entries_) {
    if (entry->Vendor() == key.vendor && entry->Product() == key.product) {
      modules.emplace_back(entry->Module());
    }
  }
  return modules;
}

PluginTable &ProcessPluginTable() {
  static NoDestructor<PluginTable> table;
  return table.value;
}

}  // namespace lattix
