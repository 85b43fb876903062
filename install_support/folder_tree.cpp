#include "install_support/folder_tree.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_system_path.h"

namespace lattix::install_support {
namespace {

namespace fs = std::filesystem;

// A real folder, not a link to one: only those are entered.
bool IsRealFolder(const fs::file_status &status) {
  return fs::is_directory(status) && !fs::is_symlink(status);
}

void Collect(const fs::path &folder, std::vector<fs::path> &files, std::vector<fs::path> &folders) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (IsRealFolder(it->symlink_status(status_error))) {
      Collect(it->path(), files, folders);
    } else {
      files.push_back(it->path());
    }
  }
  folders.push_back(folder);
}

}  // namespace

void DeleteFolderTree(const std::string &utf8_path) {
  const std::optional<fs::path> top = platform::FileSystemPath(utf8_path);
  if (!top) return;
  std::error_code ignored;
  const fs::file_status status = fs::symlink_status(*top, ignored);
  if (fs::is_symlink(status)) {
    fs::remove(*top, ignored);
    return;
  }
  if (!IsRealFolder(status)) return;
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  Collect(*top, files, folders);
  for (const fs::path &file : files) fs::remove(file, ignored);
  for (const fs::path &folder : folders) fs::remove(folder, ignored);
}

}  // namespace lattix::install_support
