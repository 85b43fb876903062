// "deletefile": removes named files from the target folder, or the whole target folder tree.
#pragma once

#include "request.h"

namespace lattix::dex {

// Returns the exit code; failed deletions do not change it.
int RunDeleteFile(const Request &request);

}  // namespace lattix::dex
