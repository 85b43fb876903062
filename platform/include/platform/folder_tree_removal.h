// Deleting a folder with everything in it, such that no link met on the way, or planted while
// the deletion runs, leads it outside the folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace lattix::platform {

// Folders deeper than this below the given one are left, with the folders that hold them: the
// walk holds one open folder per level.
inline constexpr std::size_t kFolderTreeMaxDepth = 256;

// Called with a folder's path just before it is opened to be walked. Tests only: the moment a
// folder swapped for a link would have to win.
using FolderTreeProbe = std::function<void(const std::filesystem::path &folder)>;

// Best effort: deletes every file and link below the folder, then the folders, the deepest first,
// the given folder last; what cannot be deleted stays, with the folders that hold it. A link is
// deleted as a link and never entered, the given path included. POSIX walks by descriptors, each
// folder opened relative to its parent without following a link, and never enters a folder of
// another file system (a mount point stays); Windows never enters a reparse point. A file
// named as the folder stays.
void RemoveFolderTree(const std::filesystem::path &folder, const FolderTreeProbe &probe = {});

}  // namespace lattix::platform
