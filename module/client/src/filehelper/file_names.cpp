#include "file_names.h"

#include "parameters.h"
#include "platform/known_folders.h"

namespace lattix::dex {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos &&
         name.find(platform::kPathSeparator) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::vector<std::string>> DecodeFileList(std::string_view list) {
  std::vector<std::string> names;
  for (const std::string &encoded : Split(list, "_F_")) {
    std::string name = PercentDecode(encoded);
    if (!IsPlainFileName(name)) return std::nullopt;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lattix::dex
