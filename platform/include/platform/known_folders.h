// Well-known folders of the user and the machine.
#pragma once

#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// The separator of path parts on this system.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The program-files folder (CSIDL 0x26); $LATTIX_PROGRAM_FILES when set, on either system (tests
// use it). Otherwise POSIX: /opt.
Expected<std::string> ProgramFilesDir();

// The per-user LocalLow application-data folder. POSIX: $XDG_DATA_HOME, else ~/.local/share.
Expected<std::string> LocalLowDir();

// The user's home folder.
Expected<std::string> HomeDir();

}  // namespace lattix::platform
