// The counts of the load tests. The test command runs them bounded; scripts/soak raises them
// through the environment for a long run.
#pragma once

#include <charconv>
#include <string>

#include "platform/environment.h"

namespace lattix::test {

// The positive number in the variable, else bounded.
inline int SoakCount(const char *variable, int bounded) {
  const auto text = platform::EnvironmentValue(variable);
  if (!text) return bounded;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  return error == std::errc() && end == text->data() + text->size() && value > 0 ? value : bounded;
}

}  // namespace lattix::test
