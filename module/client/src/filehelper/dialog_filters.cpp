#include "dialog_filters.h"

#include "parameters.h"

namespace lattix::dex {

std::string UpperExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char &c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

std::string SaveFilterText(std::string_view extension) {
  const std::string ext(extension);
  return ext + " Files (*." + ext + ")|*." + ext + "||";
}

std::vector<platform::FileFilter> ParseFilterText(std::string_view text) {
  const std::vector<std::string> parts = Split(text, "|");
  std::vector<platform::FileFilter> filters;
  for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    filters.push_back({parts[i], parts[i + 1]});
  }
  return filters;
}

}  // namespace lattix::dex
