// A product key's module configuration as installers write it and the host reads it: a module
// entry "PATH|BASE64-DIGEST", and a default value "list:" followed by module names, separated by
// ",", that says which modules have a value of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::installation {

struct ModuleEntry {
  std::string_view path;    // the text before the first "|", all of the entry without one
  std::string_view digest;  // the text after it; nothing without a "|"
  bool has_separator = false;
};

inline constexpr char kModuleEntrySeparator = '|';

ModuleEntry ParseModuleEntry(std::string_view entry);

// "PATH|DIGEST"; nothing when the path holds the separator (it would read back differently).
std::optional<std::string> MakeModuleEntry(std::string_view path, std::string_view digest_text);

inline constexpr std::string_view kModuleListPrefix = "list:";

// Whether a default value is a module list (case counts).
bool IsModuleList(std::string_view default_value);

// The names of a list's text after "list:", in order: cut at every ",", empty pieces skipped,
// spaces kept as part of the names.
std::vector<std::string_view> ModuleListNames(std::string_view names_text);

// Whether the default value is a module list that names the module.
bool ModuleListHas(std::string_view default_value, std::string_view module);

// "list:" and the names joined with ","; empty for no names.
std::string MakeModuleList(const std::vector<std::string_view> &names);

}  // namespace lattix::installation
