#include "install_support/registry_string.h"

#include <gtest/gtest.h>

#include <string>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix::install_support {
namespace {

TEST(Utf16Units, CountsTwoForCharactersBeyondTheFirstPlane) {
  EXPECT_EQ(Utf16Units(""), 0u);
  EXPECT_EQ(Utf16Units("abc"), 3u);
  EXPECT_EQ(Utf16Units("\xED\x95\x9C\xC3\xA4"), 2u);  // one unit each, whatever their bytes
  EXPECT_EQ(Utf16Units("\xF0\x9F\x98\x80"), 2u);      // a surrogate pair
}

TEST(ReadRegistryString, ATextThatDoesNotFitTheBufferReadsEmpty) {
  lattix::testing::ScopedTestHives hives;
  const platform::Hive hive = platform::Hive::kCurrentUser;
  const std::string fits(kRegistryStringUnits - 1, 'x');
  // The zero unit no longer fits: one character beyond the first plane takes two units.
  const std::string too_long = std::string(kRegistryStringUnits - 2, 'x') + "\xF0\x9F\x98\x80";
  ASSERT_TRUE(platform::RegistryWriteString(hive, "K", "fits", fits));
  ASSERT_TRUE(platform::RegistryWriteString(hive, "K", "too long", too_long));

  EXPECT_EQ(ReadRegistryString(hive, "K", "fits"), fits);
  EXPECT_EQ(ReadRegistryString(hive, "K", "too long"), "");
  EXPECT_EQ(ReadRegistryString(hive, "K", "missing"), "");
  EXPECT_EQ(ReadRegistryString(hive, "Missing", "fits"), "");
}

}  // namespace
}  // namespace lattix::install_support
