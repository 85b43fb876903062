#include "install_support/registry_string.h"

#include <optional>

namespace lattix::install_support {

std::size_t Utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++units;
    if ((byte & 0xF8) == 0xF0) ++units;
  }
  return units;
}

std::string ReadRegistryString(platform::Hive root, std::string_view key, std::string_view name) {
  const platform::Expected<std::string> text = platform::RegistryReadString(root, key, name);
  if (!text || Utf16Units(*text) >= kRegistryStringUnits) return {};
  return *text;
}

}  // namespace lattix::install_support
