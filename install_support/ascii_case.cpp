#include "install_support/ascii_case.h"

namespace lattix::install_support {
namespace {

std::string Shifted(std::string_view text, char first, char last, char target_first) {
  std::string shifted(text);
  for (char &c : shifted) {
    if (c >= first && c <= last) c = static_cast<char>(c - first + target_first);
  }
  return shifted;
}

}  // namespace

std::string AsciiLower(std::string_view text) { return Shifted(text, 'A', 'Z', 'a'); }

std::string AsciiUpper(std::string_view text) { return Shifted(text, 'a', 'z', 'A'); }

}  // namespace lattix::install_support
