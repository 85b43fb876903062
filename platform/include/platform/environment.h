// The process environment. Changing it is not thread-safe: do it before starting threads.
#pragma once

#include <optional>
#include <string>

namespace lattix::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char *name);

// Sets (replacing) or removes one variable; false when the system refuses.
bool SetEnvironmentValue(const char *name, const char *value);
bool UnsetEnvironmentValue(const char *name);

}  // namespace lattix::platform
