#include "file_names.h"

#include <gtest/gtest.h>

namespace lattix::dex {
namespace {

TEST(IsPlainFileName, RefusesEverythingThatLeavesTheFolder) {
  for (std::string_view name :
       {"a.txt", "README", ".hidden", "...", "a..b", "a\\b+c%4", "\xC7\xD1"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  for (std::string_view name : {"", ".", "..", "../x", "a/b", "/etc", "x/"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
  EXPECT_FALSE(IsPlainFileName(std::string_view("..\0x", 4)));
}

TEST(DecodeFileList, DecodesEachNameOnceMore) {
  const auto names = DecodeFileList("a%3Db.txt_F_%ED%95%9C.txt_F_c");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a=b.txt", "\xED\x95\x9C.txt", "c"}));
}

TEST(DecodeFileList, OneBadNameRefusesTheWholeList) {
  for (std::string_view list :
       {"a_F_..", "a_F__F_b", "a_F_", "a_F_%2E%2E", "a_F_..%2Fx", "a_F_%2Fetc", "a_F_x%00"}) {
    EXPECT_FALSE(DecodeFileList(list)) << list;
  }
}

}  // namespace
}  // namespace lattix::dex
