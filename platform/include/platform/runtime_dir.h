// The per-user folder that holds the pipes of the running bridge.
#pragma once

#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// The runtime dir, created when missing. POSIX: $LATTIX_RUNTIME_DIR if set, else
// $XDG_RUNTIME_DIR/lattix, else /tmp/lattix-<uid>; created with mode 0700. Windows (whose pipes
// need no folder): %LATTIX_RUNTIME_DIR% if set, else %LOCALAPPDATA%\Lattix\run, created for this
// user only. A folder that is not a real directory owned by this user is refused, so no other
// user can plant or watch pipes.
Expected<std::string> RuntimeDir();

}  // namespace lattix::platform
