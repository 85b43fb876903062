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

std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace lattix::install_support
