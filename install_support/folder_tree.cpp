#include "install_support/folder_tree.h"

#include <filesystem>

#include "platform/file_system_path.h"
#include "platform/folder_tree_removal.h"

namespace lattix::install_support {

namespace fs = std::filesystem;

bool IsRootOrWholeDrive(const std::string &utf8_path) {
  const std::optional<fs::path> path = platform::FileSystemPath(utf8_path);
  if (!path) return false;
  const fs::path normal = path->lexically_normal();
  return normal.relative_path().empty() || normal == ".";
}

void DeleteFolderTree(const std::string &utf8_path) {
  const std::optional<fs::path> top = platform::FileSystemPath(utf8_path);
  if (!top || IsRootOrWholeDrive(utf8_path)) return;
  platform::RemoveFolderTree(*top);
}

}  // namespace lattix::install_support
