/*
 * Cuts spaces from both ends of a text and lowers its ASCII letters; the silent-switch test
 * compares that normalized form, so "  /S  " becomes "/s" and matches.
 */
#include "install_support/text_rules.h"

#include "install_support/ascii_case.h"

namespace lattix::install_support {

std::string NormalizePath(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return AsciiLower(text.substr(first, last - first + 1));
}

bool IsSilentSwitch(std::string_view argument_text) {
  std::string normalized = NormalizePath(argument_text);
  return normalized == "/s" || normalized == "/silence";
}

}  // namespace lattix::install_support
