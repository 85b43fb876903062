/*
 * Gives the calling thread's errno, so ask right after the failure.
 */
#include "platform/error.h"

#include <cerrno>

namespace lattix::platform {

int LastErrorCode() { return errno; }

}  // namespace lattix::platform
