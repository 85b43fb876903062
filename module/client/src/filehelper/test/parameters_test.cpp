#include "parameters.h"

#include <gtest/gtest.h>

namespace lattix::dex {
namespace {

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const struct {
    const char *in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"a%20b", "a b"},
      {"%41%4a%4A", "AJJ"},
      {"%c7%D1", "\xC7\xD1"},
      {"end%41", "endA"},  // an escape at the very end
      {"%4", "%4"},        // "%" and one character
      {"%", "%"},
      {"%%41", "%A"},
      {"%G1%1G", "%G1%1G"},
      {"a+b", "a+b"},
      {"%00x", std::string("\0x", 2)},
      {"%2541", "%41"},  // one level per call
  };
  for (const auto &c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(Split, KeepsEmptyPartsAndTheRest) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(Split("", "_P_"), Parts{""});
  EXPECT_EQ(Split("a", "_P_"), Parts{"a"});
  EXPECT_EQ(Split("a_P_b_P_", "_P_"), (Parts{"a", "b", ""}));
  EXPECT_EQ(Split("_P__P_", "_P_"), (Parts{"", "", ""}));
  EXPECT_EQ(Split("a=b=c", "="), (Parts{"a", "b", "c"}));
}

TEST(ParseParameters, RefusesUnusableStrings) {
  const char *unusable[] = {
      "",
      "no pairs here",
      "cmd=copyfile_P_tdir=x",
      "cmd=SaveFile_P_tdir=x",  // exact, case-sensitive
      "ddir=a_P_fi=b",          // neither cmd nor tdir
      "tdir=x_P_fi=b",          // no cmd
      "cmd_P_tdir=x",
      "=savefile_P_tdir=x",
      "cmd=savefile=now_P_tdir=x",  // three parts: the pair is ignored
      "cmd%253Dgetfile",            // "=" encoded twice is no separator
  };
  for (const char *text : unusable) {
    EXPECT_TRUE(ParseParameters(text).empty()) << text;
  }
}

TEST(ParseParameters, DecodesTheFoldersTwiceAndOtherValuesOnce) {
  // "=" and "_P_" survive inside values only when encoded twice.
  Parameters table = ParseParameters(
      "cmd=deletefile_P_ddir=%252Fd%253Dx_P_tdir=%252Ft%255FP%255F_P_fi=a%253Db_P_x=%2541");
  EXPECT_EQ(table["cmd"], "deletefile");
  EXPECT_EQ(table["ddir"], "/d=x");
  EXPECT_EQ(table["tdir"], "/t_P_");
  EXPECT_EQ(table["fi"], "a%3Db");  // each name is decoded again when it is used
  EXPECT_EQ(table["x"], "%41");
}

TEST(ParseParameters, LaterPairsWinAndMissingFoldersBecomeEmpty) {
  Parameters table = ParseParameters("cmd=savefile_P_cmd=getfile_P_junk_P_a=b=c");
  EXPECT_EQ(table["cmd"], "getfile");
  ASSERT_TRUE(table.contains("ddir"));
  ASSERT_TRUE(table.contains("tdir"));
  EXPECT_EQ(table["ddir"], "");
  EXPECT_FALSE(table.contains("a"));
}

TEST(ParseParameters, AWholeStringEncodedOnceIsDecodedBeforeTheSplit) {
  Parameters table = ParseParameters("cmd%3Dgetfile%5FP%5Fddir%3D%2Fw");
  EXPECT_EQ(table["cmd"], "getfile");
  EXPECT_EQ(table["ddir"], "/w");
}

}  // namespace
}  // namespace lattix::dex
