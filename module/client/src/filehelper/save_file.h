// "savefile": copies prepared files out of the working folder, into a folder or to a place the
// user picks in the Save dialog.
#pragma once

#include "request.h"

namespace lattix::dex {

// Returns the exit code.
int RunSaveFile(const Request &request);

}  // namespace lattix::dex
