// The end-module client: "-e/<module key>" asks the running service to end that module host.
#pragma once

#include <string_view>

namespace lattix {

// Writes the argument as one frame to the service's manager pipe. 0 once written (whatever the
// write reported); 1 for an argument over 260 characters or when the pipe cannot be opened
// (no service, or the pipe busy: there is no waiting).
int RunEndModuleClient(std::string_view argument);

}  // namespace lattix
