#include "text_rules.h"

#include "names.h"

namespace lattix::dex::uninstall {

std::string ModuleFilePath(std::string_view module_value) {
  return std::string(module_value.substr(0, module_value.find('|')));
}

std::string ModuleListWithoutDex(std::string_view default_value) {
  if (default_value.size() < kModuleListPrefix.size() ||
      !default_value.starts_with(kModuleListPrefix)) {
    return {};
  }
  std::string names;
  for (std::size_t at = 0; at < default_value.size();) {
    if (default_value.substr(at).starts_with(kModuleListPrefix)) {
      at += kModuleListPrefix.size();
    } else {
      names += default_value[at++];
    }
  }
  std::string kept;
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string_view piece = std::string_view(names).substr(start, end - start);
    if (!piece.empty() && piece != kModuleValue) {
      if (!kept.empty()) kept += ',';
      kept += piece;
    }
    start = end + 1;
  }
  return kept.empty() ? std::string() : std::string(kModuleListPrefix) + kept;
}

}  // namespace lattix::dex::uninstall
