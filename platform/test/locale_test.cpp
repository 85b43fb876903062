/*
 * Checks how a locale name becomes a 16-bit language id, first by handing names straight to the
 * mapping, then through the environment variables from which the user's default is read. The
 * second part is compiled only off Windows.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lattix_test/scoped_environment.h"

namespace lattix::platform {
namespace {

TEST(LocaleTest, LanguageIdFromLocaleNames) {
  // Encoding and modifier play no part: "ko_KR.EUC-KR@euro" gives the same 0x0412 as plain "ko".
  // The territory can matter, as en_GB differs from en_US, and unknown or empty names fall back to
  // 0x0409.
  const std::pair<const char *, std::uint16_t> cases[] = {
      {"en_US.UTF-8", 0x0409}, {"ko_KR.UTF-8", 0x0412}, {"ko_KR.EUC-KR@euro", 0x0412},
      {"ko", 0x0412},          {"en_GB", 0x0809},       {"de_AT.UTF-8", 0x0407},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const auto &[name, id] : cases) EXPECT_EQ(LanguageIdFromLocaleName(name), id) << name;
}

// LC_ALL, then LC_MESSAGES, then LANG; a variable that is set but empty is skipped. Windows
// has the user's setting instead.
#ifndef _WIN32
TEST(LocaleTest, VariablesInPosixOrder) {
  using Value = std::optional<std::string>;
  struct Case {
    Value lc_all, lc_messages, lang;
    std::uint16_t id;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "ko_KR.UTF-8", 0x0412},
      {std::nullopt, "en_US.UTF-8", "ko_KR.UTF-8", 0x0409},
      {"ko_KR.UTF-8", "en_US.UTF-8", "ko_KR.UTF-8", 0x0412},
      {"", "en_US.UTF-8", "ko_KR.UTF-8", 0x0409},
      {std::nullopt, std::nullopt, std::nullopt, 0x0409},
  };
  for (const Case &c : cases) {
    // Each row covers all three variables, so a value from the environment the test runs in cannot
    // decide the result.
    testing::ScopedEnvironment lc_all("LC_ALL", c.lc_all);
    testing::ScopedEnvironment lc_messages("LC_MESSAGES", c.lc_messages);
    testing::ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(UserDefaultLanguageId(), c.id)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace lattix::platform
