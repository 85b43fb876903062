/*
 * Swaps one environment variable in the constructor and puts its former state back in the
 * destructor; an optional without a value means removal in both directions.
 */
#include "lattix_test/scoped_environment.h"

#include <stdexcept>
#include <utility>

#include "platform/environment.h"

namespace lattix::testing {

namespace {

void Apply(const std::string &name, const std::optional<std::string> &value) {
  const platform::Expected<void> applied =
      value ? platform::SetEnvironmentValue(name.c_str(), value->c_str())
            : platform::UnsetEnvironmentValue(name.c_str());
  if (!applied) throw std::runtime_error(applied.error().what);
}

}  // namespace

// previous_ must be read before Apply overwrites the variable, and through name_, since the
// parameter has been moved from. If Apply throws, the destructor does not run.
ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(platform::EnvironmentValue(name_.c_str())) {
  Apply(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  // Best effort: a destructor has nobody to tell.
  (void)(previous_ ? platform::SetEnvironmentValue(name_.c_str(), previous_->c_str())
                   : platform::UnsetEnvironmentValue(name_.c_str()));
}

}  // namespace lattix::testing
