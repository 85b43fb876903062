#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lattix::platform {
namespace {

constexpr const char *kName = "LATTIX_ENVIRONMENT_TEST";

TEST(Environment, SetReadEmptyAndUnset) {
  ASSERT_TRUE(SetEnvironmentValue(kName, "plain value"));
  EXPECT_EQ(EnvironmentValue(kName), "plain value");
  // Code that reads the C runtime's copy sees the same.
  ASSERT_NE(std::getenv(kName), nullptr);
  EXPECT_STREQ(std::getenv(kName), "plain value");

  // Text beyond ASCII comes back as it went in (UTF-16 inside on Windows).
  const std::string korean = "\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80";
  ASSERT_TRUE(SetEnvironmentValue(kName, korean.c_str()));
  EXPECT_EQ(EnvironmentValue(kName), korean);

  // Set but empty is not the same as missing.
  ASSERT_TRUE(SetEnvironmentValue(kName, ""));
  EXPECT_EQ(EnvironmentValue(kName), "");

  ASSERT_TRUE(UnsetEnvironmentValue(kName));
  EXPECT_EQ(EnvironmentValue(kName), std::nullopt);
  EXPECT_EQ(std::getenv(kName), nullptr);
  EXPECT_TRUE(UnsetEnvironmentValue(kName));  // already missing
}

TEST(Environment, ANameTheSystemRefusesIsAFailureThatNamesIt) {
  for (const char *name : {"", "A=B"}) {
    const Expected<void> set = SetEnvironmentValue(name, "x");
    ASSERT_FALSE(set) << name;
    EXPECT_NE(set.error().what.find(name), std::string::npos) << set.error().what;
  }
}

TEST(Environment, LongValuesAreNotCut) {
  const std::string value(5000, 'v');
  ASSERT_TRUE(SetEnvironmentValue(kName, value.c_str()));
  EXPECT_EQ(EnvironmentValue(kName), value);
  ASSERT_TRUE(UnsetEnvironmentValue(kName));
}

}  // namespace
}  // namespace lattix::platform
