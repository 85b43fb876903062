#include "platform/environment.h"

#include <stdlib.h>

namespace lattix::platform {

std::optional<std::string> EnvironmentValue(const char *name) {
  const char *value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SetEnvironmentValue(const char *name, const char *value) {
  return ::setenv(name, value, 1) == 0;
}

bool UnsetEnvironmentValue(const char *name) { return ::unsetenv(name) == 0; }

}  // namespace lattix::platform
