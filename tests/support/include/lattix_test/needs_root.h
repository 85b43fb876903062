// Tests that cannot run without root skip and say so. The test command, when it runs as root,
// sets LATTIX_ROOT_TESTS=required: such a test must then run, and one that would skip fails
// instead, so a check that should have run never passes unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace lattix::testing {

inline bool RootTestsRequired() {
  const char *value = std::getenv("LATTIX_ROOT_TESTS");
  return value != nullptr && std::strcmp(value, "required") == 0;
}

}  // namespace lattix::testing

// In a test body or SetUp: skips with "needs root: <why>", or fails where root tests must run.
#define LATTIX_SKIP_NEEDS_ROOT(why)                                        \
  do {                                                                     \
    if (::lattix::testing::RootTestsRequired()) {                          \
      FAIL() << "needs root and should have run: " << (why);               \
    }                                                                      \
    GTEST_SKIP() << "needs root: " << (why);                               \
  } while (false)
