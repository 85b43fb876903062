/*
 * Deletes either the whole target folder tree or the listed names inside it, depending on whether
 * the request carries a file list.
 */
#include "delete_file.h"

#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "file_names.h"
#include "file_utils.h"
#include "install_support/folder_tree.h"
#include "install_support/paths.h"

namespace lattix::dex {

int RunDeleteFile(const Request &request) {
  // Without a target folder the names would be taken from the root.
  if (request.tdir.empty()) return kNoParameters;
  // Tested before decoding: an empty list would split into one empty name, which DecodeFileList
  // refuses.
  if (request.fi.empty()) {
    install_support::DeleteFolderTree(request.tdir);
    return kDone;
  }
  const std::optional<std::vector<std::string>> names = DecodeFileList(request.fi);
  if (!names) return kNoParameters;
  for (const std::string &name : *names) {
    DeleteOneFile(install_support::JoinPath(request.tdir, name));
  }
  return kDone;
}

}  // namespace lattix::dex
