#include "install_support/ascii_case.h"

#include <gtest/gtest.h>

namespace lattix::install_support {
namespace {

TEST(AsciiCase, MapsOnlyTheLettersAToZ) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"", "", ""},
      {"MiXeD.Txt", "mixed.txt", "MIXED.TXT"},
      {"@[`{", "@[`{", "@[`{"},              // the neighbours of both ranges
      {"/opt/Ä/ß", "/opt/Ä/ß", "/OPT/Ä/ß"},  // UTF-8 bytes stay
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AsciiLower(c.text), c.lower) << c.text;
    EXPECT_EQ(AsciiUpper(c.text), c.upper) << c.text;
  }
}

}  // namespace
}  // namespace lattix::install_support
