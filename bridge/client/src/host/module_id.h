// Who a request is for. A module host serves one vendor and product (its module key
// "vendor.product"); a request names a module of that product, and the three together name one
// plug-in ("vendor.product.module"). Always passed as these records, never as loose strings,
// so the order of the names cannot get mixed up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix {

struct ModuleKey {
  std::string vendor;
  std::string product;
};

struct ModuleId {
  std::string vendor;
  std::string product;
  std::string module;
};

// Nothing when the key has no point. The vendor is everything before the last point ("a.b"
// for "a.b.c"), the product everything after it.
std::optional<ModuleKey> SplitModuleKey(std::string_view key);

inline ModuleId MakeModuleId(const ModuleKey &key, std::string_view module) {
  return ModuleId{key.vendor, key.product, std::string(module)};
}

// "vendor.product.module", the plug-in table's key.
std::string PluginKey(const ModuleId &id);

}  // namespace lattix
