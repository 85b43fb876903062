#include "registry_ops.h"

namespace lattix::local_uninstall {

bool DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name) {
  return platform::RegistryDeleteValue(root, key, name) != platform::RegistryDeleteResult::kFailed;
}

}  // namespace lattix::local_uninstall
