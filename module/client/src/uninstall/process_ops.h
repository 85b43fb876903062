// Finding and ending the running programs that hold the product or the bridge's protocol
// library. Processes that cannot be opened or ended are passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/running_processes.h"

namespace lattix::dex::uninstall {

// True when the process has a module whose path contains "LattixProtocol" (case counts).
bool IsProtocolLibraryLoaded(platform::ProcessId id);

struct ControlHolders {
  bool browser_holds = false;
  bool others_hold = false;
  // Executable file names of the other holders, in the order found, duplicates kept.
  std::vector<std::string> other_names;
};

// The processes that have the browser control loaded: a module after the executable whose file
// name, lower-cased, contains both "amdex" and "ocx".
ControlHolders FindControlHolders();

// Ends every process whose executable file name answers to name, compared without regard to
// A-Z case: on Windows every name that begins with it (names carry ".exe"), elsewhere only the
// whole name. An empty name ends nothing.
void EndProcessesByExeName(std::string_view name);

// Ends every process that has the file at path loaded (the same path, case counts).
void EndProcessesUsingModule(std::string_view path);

}  // namespace lattix::dex::uninstall
