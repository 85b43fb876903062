// File names that come from outside and are put inside a folder we choose.
#pragma once

#include <string_view>

namespace lattix::platform {

// True when name, put inside a folder, names one entry of that folder and nothing else. False
// for an empty name, "." and "..", a name holding a separator or a NUL byte, and on Windows also
// for what the system would read as something else: a drive or stream (":"), a device ("CON",
// "NUL.txt", "COM1"), characters it refuses, and trailing dots or spaces, which it drops.
bool IsOneEntryName(std::string_view name);

}  // namespace lattix::platform
