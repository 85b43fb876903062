// Deleting a folder with everything in it.
#pragma once

#include <string>

namespace lattix::install_support {

// Best effort: deletes every file below the folder, then every folder, the deepest first and the
// given folder last; what cannot be deleted stays, with the folders that hold it. A link is
// never followed, the given path included: a link is deleted as a link and what it points to is
// not touched. A file named as the folder stays.
void DeleteFolderTree(const std::string &utf8_path);

}  // namespace lattix::install_support
