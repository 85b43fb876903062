#include "install_support/registry_tree.h"

#include <vector>

namespace lattix::install_support {

RegistryTreeAccess StoreTreeAccess(platform::Hive root) {
  return {
      [root](std::string_view key) {
        return platform::RegistryKeyExists(root, key).value_or(false);
      },
      [root](std::string_view key, std::size_t index) -> std::optional<std::string> {
        std::vector<std::string> subkeys =
            platform::RegistryEnumSubkeys(root, key).value_or(std::vector<std::string>{});
        if (index >= subkeys.size()) return std::nullopt;
        return subkeys[index];
      },
      [root](std::string_view key) { return platform::RegistryDeleteKey(root, key).has_value(); },
  };
}

void DeleteRegistryTree(const RegistryTreeAccess &registry, std::string_view key) {
  if (!registry.key_exists(key)) return;
  std::size_t index = 0;
  while (std::optional<std::string> name = registry.subkey_at(key, index)) {
    std::string subkey = std::string(key) + "\\" + *name;
    DeleteRegistryTree(registry, subkey);
    if (registry.key_exists(subkey)) ++index;  // could not be deleted: give it up
  }
  registry.delete_key(key);
}

void DeleteRegistryTree(platform::Hive root, std::string_view key) {
  DeleteRegistryTree(StoreTreeAccess(root), key);
}

}  // namespace lattix::install_support
