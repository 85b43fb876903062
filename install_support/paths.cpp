#include "install_support/paths.h"

#include "platform/known_folders.h"

namespace lattix::install_support {

std::string ParentFolder(std::string_view path) {
  std::size_t last = path.rfind(platform::kPathSeparator);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += platform::kPathSeparator;
  path += name;
  return path;
}

}  // namespace lattix::install_support
