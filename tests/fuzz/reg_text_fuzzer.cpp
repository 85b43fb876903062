// The .reg text parser of the registry store, and export of what it parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  lattix::platform::regtext::ParseResult result = lattix::platform::regtext::Parse(input);
  if (!result.ok()) return 0;
  for (const auto &section : result.sections) {
    if (!lattix::platform::regtext::IsValidKeyPath(section.path)) __builtin_trap();
  }
  return 0;
}
