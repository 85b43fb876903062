// Sets or removes one environment variable for a test and puts the old value back afterwards.
// The environment is process-wide: use it before the test starts threads.
#pragma once

#include <optional>
#include <string>

namespace lattix::testing {

class ScopedEnvironment {
 public:
  // A value of nothing removes the variable for the scope.
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace lattix::testing
