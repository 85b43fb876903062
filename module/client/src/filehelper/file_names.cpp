#include "file_names.h"

#include "parameters.h"
#include "platform/file_name.h"

namespace lattix::dex {

bool IsPlainFileName(std::string_view name) {
  // '/' is refused on every system: the pages' paths use it.
  return name.find('/') == std::string_view::npos && platform::IsOneEntryName(name);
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
