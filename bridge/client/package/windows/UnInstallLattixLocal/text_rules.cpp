/*
 * Implements the switch and path rules as plain byte operations on strings; the switch test goes
 * through the same normalizing as paths do.
 */
#include "text_rules.h"

#include "platform/known_folders.h"

namespace lattix::local_uninstall {

bool IsSilentSwitch(std::string_view argument_text) {
  std::string normalized = NormalizePath(argument_text);
  return normalized == "/s" || normalized == "/silence";
}

std::string ParentFolder(std::string_view path) {
  std::size_t last = path.rfind(platform::kPathSeparator);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += platform::kPathSeparator;
  path += name;
  return path;
}

std::string NormalizePath(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Cannot fail, since the text is known to hold a non-blank by now.
  std::size_t last = text.find_last_not_of(' ');
  std::string normalized(text.substr(first, last - first + 1));
  for (char &c : normalized) {
    // Plain ranges instead of tolower keep the result independent of the locale and leave
    // multi-byte UTF-8 letters intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return normalized;
}

}  // namespace lattix::local_uninstall
