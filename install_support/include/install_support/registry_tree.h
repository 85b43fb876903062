// Deleting a registry key with everything below it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace lattix::install_support {

// What tree deletion needs of a registry, so that a registry which refuses can be shown to it.
struct RegistryTreeAccess {
  std::function<bool(std::string_view key)> key_exists;
  // The name of the key's subkey at the index; nothing past the last one.
  std::function<std::optional<std::string>(std::string_view key, std::size_t index)> subkey_at;
  // Deletes one key that has no subkeys.
  std::function<bool(std::string_view key)> delete_key;
};

RegistryTreeAccess StoreTreeAccess(platform::Hive root);

// Deletes the key with all its subkeys, the deepest first. A subkey that stays after its
// deletion was tried is given up (its parent stays too), so a key that cannot be deleted never
// makes the walk repeat itself. Failures are passed over.
void DeleteRegistryTree(const RegistryTreeAccess &registry, std::string_view key);
void DeleteRegistryTree(platform::Hive root, std::string_view key);

}  // namespace lattix::install_support
