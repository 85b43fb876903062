// Well-known folders of the user and the machine.
#pragma once

#include <string>

namespace lattix::platform {

// The separator of path parts on this system.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The program-files folder (CSIDL 0x26); $LATTIX_PROGRAM_FILES when set, on either system (tests
// use it). Otherwise POSIX: /opt.
std::string ProgramFilesDir();

// The per-user LocalLow application-data folder. POSIX: $XDG_DATA_HOME, else ~/.local/share.
// Empty when it cannot be found.
std::string LocalLowDir();

// The user's home folder; empty when unknown.
std::string HomeDir();

}  // namespace lattix::platform
