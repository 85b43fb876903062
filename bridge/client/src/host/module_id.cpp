/*
 * Splits a module key at its last point and joins the three names of a plug-in into one key.
 */
#include "host/module_id.h"

namespace lattix {

std::optional<ModuleKey> SplitModuleKey(std::string_view key) {
  std::size_t point = key.rfind('.');
  // A point at the end is accepted: "a." gives the vendor "a" and an empty product.
  if (point == std::string_view::npos) return std::nullopt;
  return ModuleKey{std::string(key.substr(0, point)), std::string(key.substr(point + 1))};
}

std::string PluginKey(const ModuleId &id) {
  std::string key;
  // The 2 is for the two points.
  key.reserve(id.vendor.size() + id.product.size() + id.module.size() + 2);
  key.append(id.vendor).append(".").append(id.product).append(".").append(id.module);
  return key;
}

}  // namespace lattix
