// Deleting the module folder.
#pragma once

#include <string>

namespace lattix::dex::uninstall {

// Deletes every file below the folder, then every folder, the deepest first and the given
// folder last. What cannot be deleted stays, with the folders that hold it. Links inside are
// deleted as links: what they point to, elsewhere, is not touched.
void RemoveFolderTree(const std::string &folder);

}  // namespace lattix::dex::uninstall
