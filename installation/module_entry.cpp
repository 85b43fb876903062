/*
 * Reads and writes the two text forms of a module configuration. The parsing functions return
 * views into the caller's text, so that text must outlive the results, while the Make functions
 * build new strings. The list search takes off the prefix first and then compares whole names.
 */
#include "installation/module_entry.h"

namespace lattix::installation {

ModuleEntry ParseModuleEntry(std::string_view entry) {
  const std::size_t bar = entry.find(kModuleEntrySeparator);
  if (bar == std::string_view::npos) return {entry, {}, false};
  return {entry.substr(0, bar), entry.substr(bar + 1), true};
}

std::optional<std::string> MakeModuleEntry(std::string_view path, std::string_view digest_text) {
  if (path.find(kModuleEntrySeparator) != std::string_view::npos) return std::nullopt;
  return std::string(path) + kModuleEntrySeparator + std::string(digest_text);
}

bool IsModuleList(std::string_view default_value) {
  return default_value.starts_with(kModuleListPrefix);
}

std::vector<std::string_view> ModuleListNames(std::string_view names_text) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t comma = names_text.find(',');
    const std::string_view piece = names_text.substr(0, comma);
    if (!piece.empty()) names.push_back(piece);
    // This test must come before the removal: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would not end.
    if (comma == std::string_view::npos) return names;
    names_text.remove_prefix(comma + 1);
  }
}

bool ModuleListHas(std::string_view default_value, std::string_view module) {
  // An empty name cannot be in a list, as empty pieces are skipped.
  if (!IsModuleList(default_value) || module.empty()) return false;
  for (std::string_view name : ModuleListNames(default_value.substr(kModuleListPrefix.size()))) {
    if (name == module) return true;
  }
  return false;
}

std::string MakeModuleList(const std::vector<std::string_view> &names) {
  if (names.empty()) return {};
  std::string list(kModuleListPrefix);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) list += ',';
    list += names[i];
  }
  return list;
}

}  // namespace lattix::installation
