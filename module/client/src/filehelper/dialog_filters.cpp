/*
 * Builds filter texts from a file name's extension and takes such texts apart into the name and
 * pattern pairs a dialog is given.
 */
#include "dialog_filters.h"

#include "install_support/ascii_case.h"
#include "parameters.h"

namespace lattix::dex {

std::string UpperExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return install_support::AsciiUpper(name.substr(dot + 1));
}

std::string SaveFilterText(std::string_view extension) {
  const std::string ext(extension);
  return ext + " Files (*." + ext + ")|*." + ext + "||";
}

std::vector<platform::FileFilter> ParseFilterText(std::string_view text) {
  const std::vector<std::string> parts = Split(text, "|");
  std::vector<platform::FileFilter> filters;
  // The closing "||" splits into two empty parts: "A|*.a||" gives "A", "*.a", "", "", and the
  // empty name at index 2 ends the loop. A last name without a pattern is dropped.
  for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    filters.push_back({parts[i], parts[i + 1]});
  }
  return filters;
}

}  // namespace lattix::dex
