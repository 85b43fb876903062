#include "lattix_test/scoped_environment.h"

#include <stdexcept>
#include <utility>

#include "platform/environment.h"

namespace lattix::testing {

namespace {

void Apply(const std::string &name, const std::optional<std::string> &value) {
  const bool applied = value ? platform::SetEnvironmentValue(name.c_str(), value->c_str())
                             : platform::UnsetEnvironmentValue(name.c_str());
  if (!applied) throw std::runtime_error("cannot set the environment variable " + name);
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(platform::EnvironmentValue(name_.c_str())) {
  Apply(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  const bool restored = previous_ ? platform::SetEnvironmentValue(name_.c_str(), previous_->c_str())
                                  : platform::UnsetEnvironmentValue(name_.c_str());
  (void)restored;
}

}  // namespace lattix::testing
