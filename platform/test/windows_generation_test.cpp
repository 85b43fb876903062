/*
 * Checks WindowsGeneration against a CurrentMajorVersionNumber written to the registry: 10 must
 * come back as 10, while 6 and 11 must give 0 or 5 to 9. Off Windows the answer is 10 with no
 * registry involved.
 */
#include "platform/windows_generation.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix::platform {
namespace {

#ifdef _WIN32
// Only the registry tells Windows 10 apart; the version numbers give 0 or 5 to 9.
TEST(WindowsGeneration, TenOnlyWhenTheRegistrySaysTen) {
  testing::ScopedTestHives hives;
  constexpr std::string_view kCurrentVersion = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_TRUE(RegistryWriteDword(Hive::kLocalMachine, kCurrentVersion, "CurrentMajorVersionNumber", 10));
  EXPECT_EQ(WindowsGeneration(), 10);
  // One value on each side of ten: 11 must be neither rounded down to 10 nor returned as it
  // stands.
  for (std::uint32_t major : {6u, 11u}) {
    ASSERT_TRUE(RegistryWriteDword(Hive::kLocalMachine, kCurrentVersion, "CurrentMajorVersionNumber", major));
    const int generation = WindowsGeneration();
    EXPECT_TRUE(generation == 0 || (generation >= 5 && generation <= 9)) << major << ": " << generation;
  }
}
#else
TEST(WindowsGeneration, PosixTakesTheBranchOfCurrentSystems) { EXPECT_EQ(WindowsGeneration(), 10); }
#endif

}  // namespace
}  // namespace lattix::platform
