#include "platform/windows_generation.h"

#include <windows.h>

#include <optional>

#include "platform/registry.h"

namespace lattix::platform {

// Windows 8.1 and later report 6.2 to a program without a compatibility manifest; only the
// registry tells Windows 10 apart.
int WindowsGeneration() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&version)) ||
      version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    return 0;
  }
  if (RegistryReadDword(Hive::kLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion",
                        "CurrentMajorVersionNumber") == 10u) {
    return 10;
  }
  if (version.dwMajorVersion == 6 && version.dwMinorVersion <= 3) {
    return 6 + static_cast<int>(version.dwMinorVersion);
  }
  if (version.dwMajorVersion == 5 && version.dwMinorVersion <= 2) return 5;
  return 0;
}

}  // namespace lattix::platform
