#include "delete_file.h"

#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "file_names.h"
#include "file_utils.h"

namespace lattix::dex {

int RunDeleteFile(const Request &request) {
  if (request.fi.empty()) {
    DeleteFolderTree(request.tdir);
    return kDone;
  }
  const std::optional<std::vector<std::string>> names = DecodeFileList(request.fi);
  if (!names) return kNoParameters;
  for (const std::string &name : *names) DeleteOneFile(JoinPath(request.tdir, name));
  return kDone;
}

}  // namespace lattix::dex
