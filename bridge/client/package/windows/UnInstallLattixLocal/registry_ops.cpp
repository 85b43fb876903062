#include "registry_ops.h"

namespace lattix::local_uninstall {
namespace {

// UTF-16 units of a UTF-8 text: one per character, two for those beyond the first plane.
std::size_t Utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++units;
    if ((byte & 0xF8) == 0xF0) ++units;
  }
  return units;
}

}  // namespace

std::string ReadRegistryString(platform::Hive root, std::string_view key, std::string_view name) {
  std::optional<std::string> text = platform::RegistryReadString(root, key, name);
  if (!text || Utf16Units(*text) >= kRegistryStringUnits) return {};
  return *text;
}

bool DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name) {
  return platform::RegistryDeleteValue(root, key, name) != platform::RegistryDeleteResult::kFailed;
}

RegistryTreeAccess StoreTreeAccess(platform::Hive root) {
  return {
      [root](std::string_view key) { return platform::RegistryKeyExists(root, key); },
      [root](std::string_view key, std::size_t index) -> std::optional<std::string> {
        std::vector<std::string> subkeys = platform::RegistryEnumSubkeys(root, key);
        if (index >= subkeys.size()) return std::nullopt;
        return subkeys[index];
      },
      [root](std::string_view key) {
        return platform::RegistryDeleteKey(root, key) == platform::RegistryDeleteResult::kDeleted;
      },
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

}  // namespace lattix::local_uninstall
