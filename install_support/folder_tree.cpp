#include "install_support/folder_tree.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_link.h"
#include "platform/file_system_path.h"

namespace lattix::install_support {
namespace {

namespace fs = std::filesystem;

// What deleting a tree removes, each kind its own way.
struct TreeEntries {
  std::vector<fs::path> files;
  std::vector<fs::path> links;    // removed as links, never entered
  std::vector<fs::path> folders;  // the deepest first
};

// A real folder, not a link to one: only those are entered.
bool IsRealFolder(const fs::path &path) {
  std::error_code error;
  return !platform::IsLink(path) && fs::is_directory(fs::symlink_status(path, error));
}

void Collect(const fs::path &folder, TreeEntries &entries) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (platform::IsLink(it->path())) {
      entries.links.push_back(it->path());
    } else if (fs::is_directory(it->symlink_status(status_error))) {
      Collect(it->path(), entries);
    } else {
      entries.files.push_back(it->path());
    }
  }
  entries.folders.push_back(folder);
}

}  // namespace

bool IsRootOrWholeDrive(const std::string &utf8_path) {
  const std::optional<fs::path> path = platform::FileSystemPath(utf8_path);
  if (!path) return false;
  const fs::path normal = path->lexically_normal();
  return normal.relative_path().empty() || normal == ".";
}

void DeleteFolderTree(const std::string &utf8_path) {
  const std::optional<fs::path> top = platform::FileSystemPath(utf8_path);
  if (!top || IsRootOrWholeDrive(utf8_path)) return;
  if (platform::IsLink(*top)) {
    platform::RemoveLink(*top);
    return;
  }
  if (!IsRealFolder(*top)) return;
  TreeEntries entries;
  Collect(*top, entries);
  std::error_code ignored;
  for (const fs::path &link : entries.links) platform::RemoveLink(link);
  for (const fs::path &file : entries.files) fs::remove(file, ignored);
  for (const fs::path &folder : entries.folders) fs::remove(folder, ignored);
}

}  // namespace lattix::install_support
