/*
 * Checks IsPlainFileName first with names judged alike on each system, then with names whose
 * verdict depends on the platform built for. DecodeFileList is then checked for splitting at _F_,
 * decoding each part and giving no list at all once one part fails.
 */
#include "file_names.h"

#include <gtest/gtest.h>

namespace lattix::dex {
namespace {

TEST(IsPlainFileName, RefusesEverythingThatLeavesTheFolder) {
  for (std::string_view name : {"a.txt", "README", ".hidden", "a..b", "b+c%4", "\xC7\xD1",
                                "CONFIG.SYS", "com10", "nul-not"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  for (std::string_view name : {"", ".", "..", "../x", "a/b", "/etc", "x/"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
  // The explicit length 4 keeps the NUL and the x in the view; built from the bare literal, it
  // would end at the NUL and test only "..".
  EXPECT_FALSE(IsPlainFileName(std::string_view("..\0x", 4)));
}

TEST(IsPlainFileName, FollowsTheSystemsOwnNameRules) {
#ifdef _WIN32
  // A separator, a drive or stream, a device, a refused character, or a tail the system drops.
  for (std::string_view name :
       {"a\\b", "..\\x", "C:x", "a:stream", "CON", "nul.txt", "Com1", "lpt9.log", "aux .txt", "a*b",
        "a?b", "a|b", "a<b", "a\"b", "a\tb", "...", "x.", "x "}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
#else
  // Only '/' and NUL are special in a POSIX name.
  for (std::string_view name : {"a\\b+c%4", "C:x", "CON", "nul.txt", "a*b", "...", "x.", "x "}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
#endif
}

TEST(DecodeFileList, DecodesEachNameOnceMore) {
  const auto names = DecodeFileList("a%3Db.txt_F_%ED%95%9C.txt_F_c");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a=b.txt", "\xED\x95\x9C.txt", "c"}));
}

TEST(DecodeFileList, OneBadNameRefusesTheWholeList) {
  // "%2E%2E" turns into ".." only by decoding, so the name check has to run on decoded names;
  // "a_F_" fails through its empty last part.
  for (std::string_view list :
       {"a_F_..", "a_F__F_b", "a_F_", "a_F_%2E%2E", "a_F_..%2Fx", "a_F_%2Fetc", "a_F_x%00"}) {
    EXPECT_FALSE(DecodeFileList(list)) << list;
  }
}

}  // namespace
}  // namespace lattix::dex
