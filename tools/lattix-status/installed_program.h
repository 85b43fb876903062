// The installed bridge program file and its version.
#pragma once

#include <string>

namespace lattix::status {

struct InstalledProgram {
  std::string path;
  std::string found_by;  // for people: which setting named it
};

// The start-at-logon value "LattixService" under Software\Microsoft\Windows\CurrentVersion\Run
// in HKCU, else in HKLM, else LattixService beside this tool's own program file.
InstalledProgram FindInstalledProgram();

}  // namespace lattix::status
