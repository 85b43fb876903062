#include "registry_ops.h"

namespace lattix::local_uninstall {

bool DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name) {
  return platform::RegistryDeleteValue(root, key, name) != platform::RegistryDeleteResult::kFailed;
}

bool RegistryKeyGone(platform::Hive root, std::string_view key) {
  platform::Error error;
  const bool exists = platform::RegistryKeyExists(root, key, &error);
  return !exists && error.what.empty();
}

}  // namespace lattix::local_uninstall
