#include "registry_ops.h"

namespace lattix::local_uninstall {

void DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name) {
  platform::RegistryDeleteValue(root, key, name);
}

}  // namespace lattix::local_uninstall
