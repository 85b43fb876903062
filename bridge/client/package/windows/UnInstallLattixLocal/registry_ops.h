// The uninstaller's registry operations. Every failure is passed over: the removal goes on.
// Strings and trees: install_support/registry_string.h and registry_tree.h.
#pragma once

#include <string_view>

#include "platform/registry.h"

namespace lattix::local_uninstall {

// True when the value is gone: deleted, or it was not there.
bool DeleteRegistryValue(platform::Hive root, std::string_view key, std::string_view name);

// True when the key is known to be gone: a hive that cannot be read says nothing of the kind.
bool RegistryKeyGone(platform::Hive root, std::string_view key);

}  // namespace lattix::local_uninstall
