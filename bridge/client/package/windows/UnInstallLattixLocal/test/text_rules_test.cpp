/*
 * Pins the edge cases of the text rules as tables and single checks: which arguments count as the
 * silent switch, what normalizing leaves alone, and how paths are split and joined.
 */
#include "text_rules.h"

#include <gtest/gtest.h>

namespace lattix::local_uninstall {
namespace {

TEST(SilentSwitch, OnlyTheTwoSwitchesInAnyCaseAndBlanksRunSilently) {
  struct Case {
    const char *argument_text;
    bool silent;
  } cases[] = {
      {"/s", true},     {"/silence", true},     {"/S", true},    {"/SiLeNcE", true},
      {"  /s  ", true}, {" /silence", true},    {"", false},     {"   ", false},
      {"/s x", false},  {"/silence /s", false}, {"/sil", false}, {"-s", false},
      {"s", false},     {"\t/s", false},        {"/s\t", false}, {"//s", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsSilentSwitch(c.argument_text), c.silent) << '"' << c.argument_text << '"';
  }
}

TEST(NormalizePath, StripsBlanksAndLowersOnlyAsciiLetters) {
  EXPECT_EQ(NormalizePath("  /Opt/Norvane/LattixService  "), "/opt/norvane/lattixservice");
  // Only the space character is stripped, so the trailing tab stays, and the bytes of the
  // non-ASCII letter are not lowered.
  EXPECT_EQ(NormalizePath("/opt/Ä/X\t"), "/opt/Ä/x\t");
  EXPECT_EQ(NormalizePath("   "), "");
}

TEST(ParentFolder, IsTheTextBeforeTheLastSeparator) {
  EXPECT_EQ(ParentFolder("/opt/Norvane/Lattix/LattixService"), "/opt/Norvane/Lattix");
  // A separator at the very start leaves nothing before it, the same result as a path without one.
  EXPECT_EQ(ParentFolder("/LattixService"), "");
  EXPECT_EQ(ParentFolder("LattixService"), "");
  // A trailing separator is all that is cut off, so the result is the folder itself, not its
  // parent.
  EXPECT_EQ(ParentFolder("/opt/dir/"), "/opt/dir");
  EXPECT_EQ(InFolder("/opt/x", "RootCA.crt"), "/opt/x/RootCA.crt");
}

}  // namespace
}  // namespace lattix::local_uninstall
