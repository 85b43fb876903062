#include "registry_ops.h"

namespace lattix::local_uninstall {

bool DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name) {
  const platform::Expected<void> deleted = platform::RegistryDeleteValue(root, key, name);
  return deleted || deleted.error().kind == platform::ErrorKind::kNotFound;
}

bool RegistryKeyGone(platform::Hive root, std::string_view key) {
  // Gone only when the hive could be read and no longer holds it.
  const platform::Expected<bool> exists = platform::RegistryKeyExists(root, key);
  return exists.has_value() && !*exists;
}

}  // namespace lattix::local_uninstall
