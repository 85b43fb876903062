/*
 * Reads and changes the process environment, turning errno into an Error when a change fails.
 */
#include "platform/environment.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

namespace lattix::platform {

std::optional<std::string> EnvironmentValue(const char *name) {
  const char *value = ::getenv(name);
  // An unset variable gives nothing, while one set to an empty value gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

Error Refused(const char *what, const char *name) {
  // Saved first, since building the message may change errno.
  const int code = errno;
  return Error{code, std::string(what) + " " + name + ": " + std::strerror(code)};
}

}  // namespace

Expected<void> SetEnvironmentValue(const char *name, const char *value) {
  if (::setenv(name, value, 1) != 0) return Refused("cannot set", name);
  return {};
}

Expected<void> UnsetEnvironmentValue(const char *name) {
  if (::unsetenv(name) != 0) return Refused("cannot remove", name);
  return {};
}

}  // namespace lattix::platform
