/*
 * Removes a folder tree in two passes: Collect first lists everything, then RemoveFolderTree
 * deletes the files and after them the folders. Listing first means no folder changes while it is
 * being iterated.
 */
#include "folder_ops.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace lattix::dex::uninstall {
namespace {

namespace fs = std::filesystem;

void Collect(const fs::path &folder, std::vector<fs::path> &files, std::vector<fs::path> &folders) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry &entry = *it;
    std::error_code status_error;
    // is_directory follows links, so the second test is needed to keep a link to a folder out of
    // the recursion.
    if (entry.is_directory(status_error) && !entry.is_symlink(status_error)) {
      Collect(entry.path(), files, folders);
    } else {
      files.push_back(entry.path());
    }
  }
  // Added after its contents, which puts subfolders ahead of their parent; a folder can be removed
  // only once empty.
  folders.push_back(folder);
}

}  // namespace

void RemoveFolderTree(const std::string &folder) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  Collect(folder, files, folders);
  std::error_code ignored;
  for (const fs::path &file : files) fs::remove(file, ignored);
  for (const fs::path &each : folders) fs::remove(each, ignored);
}

}  // namespace lattix::dex::uninstall
