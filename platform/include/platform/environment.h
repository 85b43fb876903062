// The process environment. Changing it is not thread-safe: do it before starting threads.
#pragma once

#include <optional>
#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char *name);

// Sets (replacing) or removes one variable; a failure when the system refuses (a name that is
// empty or holds "=", say). Removing a variable that is not set succeeds.
Expected<void> SetEnvironmentValue(const char *name, const char *value);
Expected<void> UnsetEnvironmentValue(const char *name);

// A setting that moves files or programs (the LATTIX_* locations that tests and installations
// set): its value when it is set and not empty. Nothing in a process that runs on behalf of
// another user (RunsOnBehalfOfAnotherUser in elevation.h): root takes no locations from the
// user who asked for it, only from root.
std::optional<std::string> LocationSetting(const char *name);

}  // namespace lattix::platform
