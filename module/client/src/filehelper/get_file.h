// "getfile": lets the user pick a certificate file and reports its path in the file "getfile"
// of the working folder.
#pragma once

#include "request.h"

namespace lattix::dex {

// Returns the exit code.
int RunGetFile(const Request &request);

}  // namespace lattix::dex
