// The module products configured under "Software\Norvane\Lattix\<product>" (HKCU hiding the
// same product in HKLM, as the module host reads them) and whether each entry's plug-in file
// verifies against its digest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_config.h"

namespace lattix::status {

// The page path that serves a product, and the vendor it names; the digest depends on both.
struct ServedProduct {
  std::string vendor;
  std::string product;  // as the path spells it, which is what the module host uses
  std::string path;
};

// The served path whose product matches product_key (A-Z case aside); nothing when no page
// path serves it.
std::optional<ServedProduct> ServingPath(std::string_view product_key);

struct ConfiguredProduct {
  std::string key;                      // the product key's name as spelled in the registry
  std::optional<ServedProduct> served;  // nothing: no page path serves it
  std::vector<ConfiguredEntry> entries;
};

// Every product key in HKCU and HKLM but the bridge's own, each once, sorted by name.
std::vector<ConfiguredProduct> ReadConfiguredProducts();

enum class ModuleState { kVerifies, kFails, kNotChecked };

struct ModuleFinding {
  std::string name;  // vendor.product, vendor.product.module, or the product key alone
  std::string path;  // the entry's path part; empty without one
  ModuleState state = ModuleState::kNotChecked;
  std::string detail;  // why it fails or is not checked
};

// One finding per entry; a product that no page path serves gives one finding, unchecked.
std::vector<ModuleFinding> CheckProduct(const ConfiguredProduct &product);

}  // namespace lattix::status
