/*
 * Takes the file path out of a module value and rebuilds the module list without this product's
 * entry.
 */
#include "text_rules.h"

#include <vector>

#include "installation/module_entry.h"
#include "names.h"

namespace lattix::dex::uninstall {

using installation::kModuleListPrefix;

std::string ModuleFilePath(std::string_view module_value) {
  return std::string(installation::ParseModuleEntry(module_value).path);
}

std::string ModuleListWithoutDex(std::string_view default_value) {
  if (!installation::IsModuleList(default_value)) return {};
  // Every "list:" goes, not just the first: a value written twice over still yields its names.
  std::string names;
  // A single pass that does not rescan joined text: "list:a,list:b" becomes "a,b", while
  // "lilist:st:" would leave "list:".
  for (std::size_t at = 0; at < default_value.size();) {
    if (default_value.substr(at).starts_with(kModuleListPrefix)) {
      at += kModuleListPrefix.size();
    } else {
      names += default_value[at++];
    }
  }
  // Holds views, not copies, so names must outlive it until the new list is built.
  std::vector<std::string_view> kept;
  for (std::string_view name : installation::ModuleListNames(names)) {
    if (name != kModuleValue) kept.push_back(name);
  }
  return installation::MakeModuleList(kept);
}

}  // namespace lattix::dex::uninstall
