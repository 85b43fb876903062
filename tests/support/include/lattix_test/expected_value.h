// Platform calls in tests: the value a test needs, and how a call that must fail failed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "platform/expected.h"

namespace lattix::testing {

// The value; when the call failed, the test fails with the error's text and gets a default-made
// value (an object that holds nothing), so that the checks after it fail rather than crash.
template <typename T>
T ExpectValue(platform::Expected<T> result) {
  EXPECT_TRUE(result) << result.error().what;
  return result ? std::move(*result) : T();
}

// The kind of the failure; nothing when the call succeeded. A failure always says what failed.
template <typename T>
std::optional<platform::ErrorKind> FailureKind(const platform::Expected<T> &result) {
  if (result) return std::nullopt;
  EXPECT_FALSE(result.error().what.empty());
  return result.error().kind;
}

}  // namespace lattix::testing
