#include "rights.h"

#include "names.h"
#include "platform/elevation.h"
#include "platform/own_program.h"
#include "platform/windows_generation.h"
#include "registry_ops.h"

namespace lattix::dex::uninstall {

bool IsUserAdmin() { return platform::IsAdministrator(); }

int GetWindowsVersionCode() {
  int generation = platform::WindowsGeneration();
  if (generation == 0) return 0;
  // Without a manifest that names it, Windows 10 reports itself as 8; its registry does not.
  if (ReadRegistryDword(kVersionKey, kMajorVersionValue) == 10) return 10;
  return generation;
}

void RestartElevated() {
  platform::ElevationVerb verb = GetWindowsVersionCode() > 5 ? platform::ElevationVerb::kRunAs
                                                             : platform::ElevationVerb::kOpen;
  platform::StartElevated(platform::OwnProgramPath().value_or(""), verb);
}

}  // namespace lattix::dex::uninstall
