// Builds a VS_VERSIONINFO block: the layout a Windows resource compiler writes for a
// VERSIONINFO resource (16-bit lengths, UTF-16 keys and strings, 32-bit alignment).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lattix::stamp {

struct VersionResource {
  std::uint16_t file_version[4] = {};  // major, minor, patch, build
  bool is_library = false;
  // One string table, named from the translation (language, code page), e.g. 040904B0.
  std::uint16_t language = 0x0409;
  std::uint16_t code_page = 0x04b0;
  std::vector<std::pair<std::string, std::string>> strings;  // ASCII names and values
};

std::vector<std::uint8_t> BuildVersionBlock(const VersionResource &resource);

}  // namespace lattix::stamp
