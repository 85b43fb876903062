// Tree deletion on Windows: std::filesystem, never entering a reparse point (IsLink), since
// std::filesystem takes a junction for the folder it points to.
#include "platform/folder_tree_removal.h"

#include <system_error>
#include <vector>

#include "platform/file_link.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

// What deleting a tree removes, each kind its own way.
struct TreeEntries {
  std::vector<fs::path> files;
  std::vector<fs::path> links;    // removed as links, never entered
  std::vector<fs::path> folders;  // the deepest first
};

bool IsRealFolder(const fs::path &path) {
  std::error_code error;
  return !IsLink(path) && fs::is_directory(fs::symlink_status(path, error));
}

void Collect(const fs::path &folder, std::size_t depth, const FolderTreeProbe &probe,
             TreeEntries &entries) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (IsLink(it->path())) {
      entries.links.push_back(it->path());
    } else if (fs::is_directory(it->symlink_status(status_error))) {
      if (depth >= kFolderTreeMaxDepth) continue;
      if (probe) probe(it->path());
      if (IsLink(it->path())) {
        entries.links.push_back(it->path());
        continue;
      }
      Collect(it->path(), depth + 1, probe, entries);
    } else {
      entries.files.push_back(it->path());
    }
  }
  entries.folders.push_back(folder);
}

}  // namespace

void RemoveFolderTree(const fs::path &folder, const FolderTreeProbe &probe) {
  if (IsLink(folder)) {
    RemoveLink(folder);
    return;
  }
  if (!IsRealFolder(folder)) return;
  TreeEntries entries;
  Collect(folder, 0, probe, entries);
  std::error_code ignored;
  for (const fs::path &link : entries.links) RemoveLink(link);
  for (const fs::path &file : entries.files) fs::remove(file, ignored);
  for (const fs::path &folder_entry : entries.folders) fs::remove(folder_entry, ignored);
}

}  // namespace lattix::platform
