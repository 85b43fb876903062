// The file helper's parameter string: percent decoding and the key/value table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  // Decoding never grows a text.
  if (lattix::dex::PercentDecode(input).size() > input.size()) __builtin_trap();
  lattix::dex::Parameters table = lattix::dex::ParseParameters(input);
  if (!table.empty() && (table.count("cmd") == 0 || table.count("tdir") == 0)) __builtin_trap();
  return 0;
}
