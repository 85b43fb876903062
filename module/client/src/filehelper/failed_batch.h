// What a "savefile" into a folder takes away again after a failed copy.
#pragma once

#include <string>
#include <vector>

#include "request.h"

namespace lattix::dex {

struct FailedBatch {
  std::vector<std::string> names;    // the whole list, in order
  std::vector<std::string> written;  // targets this run wrote, a half-written one included
  std::vector<std::string> unread_sources;  // refused, or could not be opened
};

// The batch goes, but only what the helper owns: the targets this run wrote, and the sources
// only when ddir lies inside the helper's own work folder (real paths compared part by part; the
// work folder itself must be no link), never one it refused or could not open. Only regular
// files go, looked at without following links. The helper may run as root on folders a user
// named, so a user's document outside the work folder, a file in tdir this run did not write, a
// device, FIFO, socket, folder or link stays where it is.
void RemoveFailedBatch(const Request &request, const FailedBatch &batch,
                       const std::string &work_folder);

}  // namespace lattix::dex
