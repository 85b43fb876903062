#include "platform/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lattix::platform {
namespace {

TEST(LocaleTest, LanguageIdFromLocaleNames) {
  const std::pair<const char *, std::uint16_t> cases[] = {
      {"en_US.UTF-8", 0x0409}, {"ko_KR.UTF-8", 0x0412}, {"ko_KR.EUC-KR@euro", 0x0412},
      {"ko", 0x0412},          {"en_GB", 0x0809},       {"de_AT.UTF-8", 0x0407},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const auto &[name, id] : cases) EXPECT_EQ(LanguageIdFromLocaleName(name), id) << name;
}

TEST(LocaleTest, VariablesInPosixOrder) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "ko_KR.UTF-8", 1);
  EXPECT_EQ(UserDefaultLanguageId(), 0x0412);
  ::setenv("LC_MESSAGES", "en_US.UTF-8", 1);
  EXPECT_EQ(UserDefaultLanguageId(), 0x0409);
  ::setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(UserDefaultLanguageId(), 0x0412);
  ::setenv("LC_ALL", "", 1);  // set but empty: skipped
  EXPECT_EQ(UserDefaultLanguageId(), 0x0409);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
  EXPECT_EQ(UserDefaultLanguageId(), 0x0409);
}

}  // namespace
}  // namespace lattix::platform
