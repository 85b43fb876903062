// Which generation of Windows the program runs on.
#pragma once

namespace lattix::platform {

// 0 (unknown, or not the NT family), 5 (2000, XP, Server 2003), 6 (Vista), 7, 8, 9 (8.1) or 10.
// POSIX has no Windows generation; it reports 10, so callers take the branch of current systems
// (known folders rather than the old "temp" fallbacks).
int WindowsGeneration();

}  // namespace lattix::platform
