/*
 * Reads a setting from the environment, but yields nothing while acting for another user or when
 * it is empty.
 */
#include "platform/elevation.h"
#include "platform/environment.h"

namespace lattix::platform {

std::optional<std::string> LocationSetting(const char *name) {
  if (RunsOnBehalfOfAnotherUser()) return std::nullopt;
  std::optional<std::string> value = EnvironmentValue(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace lattix::platform
