// Deleting a folder with everything in it.
#pragma once

#include <string>

namespace lattix::install_support {

// Best effort: deletes every file below the folder, then every folder, the deepest first and the
// given folder last; what cannot be deleted stays, with the folders that hold it. A link is
// never followed, the given path included: a link is deleted as a link and what it points to is
// not touched, and a folder swapped for a link while the deletion runs is not entered either
// (see platform/folder_tree_removal.h: it walks by descriptors, stays on the folder's own file
// system and leaves what lies deeper than kFolderTreeMaxDepth). A file named as the folder stays.
// A root or a whole drive (see IsRootOrWholeDrive) is never deleted.
void DeleteFolderTree(const std::string &utf8_path);

// True when the path, once "." and ".." are resolved, names a file system's root, a whole drive
// or the current folder ("/", "C:", "C:\\", "\\", "."): a folder taken from a registry value
// such as "C:\\AMdexMain.dll" must not turn into deleting all of it.
bool IsRootOrWholeDrive(const std::string &utf8_path);

}  // namespace lattix::install_support
