/*
 * Answers a constant 10, whatever system it runs on.
 */
#include "platform/windows_generation.h"

namespace lattix::platform {

int WindowsGeneration() { return 10; }

}  // namespace lattix::platform
