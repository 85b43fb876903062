/*
 * Checks the two text rules against fixed examples: which arguments count as a silent switch, and
 * how a path is normalized. The switch table lists accepted spellings first, then near misses such
 * as a tab beside the switch.
 */
#include "install_support/text_rules.h"

#include <gtest/gtest.h>

namespace lattix::install_support {
namespace {

TEST(SilentSwitch, OnlyTheTwoSwitchesInAnyCaseAndBlanksRunSilently) {
  struct Case {
    const char *argument_text;
    bool silent;
  } cases[] = {
      {"/s", true},     {"/silence", true},     {"/S", true},    {"/SiLeNcE", true},
      {"  /s  ", true}, {" /silence", true},    {"  /Silence", true},
      {"", false},      {"   ", false},         {"/s x", false}, {"/silence /s", false},
      {"/si", false},   {"/sil", false},        {"-s", false},   {"s", false},
      {"/ s", false},   {"//s", false},         {"\t/s", false}, {"/s\t", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsSilentSwitch(c.argument_text), c.silent) << '"' << c.argument_text << '"';
  }
}

TEST(NormalizePath, StripsBlanksAndLowersOnlyAsciiLetters) {
  EXPECT_EQ(NormalizePath("  /Opt/Norvane/LattixService  "), "/opt/norvane/lattixservice");
  // The trailing tab survives because only spaces are cut, and Ä keeps its bytes while X becomes
  // x.
  EXPECT_EQ(NormalizePath("/opt/Ä/X\t"), "/opt/Ä/x\t");
  EXPECT_EQ(NormalizePath("   "), "");
}

}  // namespace
}  // namespace lattix::install_support
