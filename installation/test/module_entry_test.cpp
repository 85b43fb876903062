/*
 * Pins down the entry and list formats from both sides: what parsing yields for odd input, and
 * that built texts parse back to their parts. The expected values cover a missing separator, an
 * empty path and empty list pieces.
 */
#include "installation/module_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lattix::installation {
namespace {

TEST(ModuleEntry, SplitsAtTheFirstSeparator) {
  struct Case {
    std::string entry;
    std::string path;
    std::string digest;
    bool has_separator;
  };
  for (const Case &c : std::vector<Case>{
           {"/opt/a.so|QUJD", "/opt/a.so", "QUJD", true},
           {"/opt/a.so|x|y", "/opt/a.so", "x|y", true},
           {"/opt/a.so", "/opt/a.so", "", false},
           {"|QUJD", "", "QUJD", true},
           {"", "", "", false},
       }) {
    // The parsed views point into c.entry, which stays alive through the comparisons.
    const ModuleEntry parsed = ParseModuleEntry(c.entry);
    EXPECT_EQ(parsed.path, c.path) << c.entry;
    EXPECT_EQ(parsed.digest, c.digest) << c.entry;
    EXPECT_EQ(parsed.has_separator, c.has_separator) << c.entry;
  }
}

TEST(ModuleEntry, MadeEntriesReadBackAndAPathWithTheSeparatorIsRefused) {
  const std::optional<std::string> entry = MakeModuleEntry("/opt/a.so", "QUJD");
  ASSERT_TRUE(entry);
  EXPECT_EQ(ParseModuleEntry(*entry).path, "/opt/a.so");
  EXPECT_EQ(ParseModuleEntry(*entry).digest, "QUJD");
  // Accepted, this path would read back as "/opt/a" with the digest "b.so|QUJD".
  EXPECT_FALSE(MakeModuleEntry("/opt/a|b.so", "QUJD"));
}

TEST(ModuleList, NamesAreCutAtCommasWithEmptyPiecesSkippedAndSpacesKept) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(ModuleListNames("a,b"), (Names{"a", "b"}));
  // The two leading commas and the trailing one each leave an empty piece, so "a" is the one name
  // kept.
  EXPECT_EQ(ModuleListNames(",,a,"), (Names{"a"}));
  EXPECT_EQ(ModuleListNames("a, b"), (Names{"a", " b"}));
  EXPECT_EQ(ModuleListNames(""), Names{});

  EXPECT_TRUE(ModuleListHas("list:a,b", "b"));
  // The second name is " b" with its space, and names are compared exactly.
  EXPECT_FALSE(ModuleListHas("list:a, b", "b"));
  EXPECT_TRUE(ModuleListHas("list:,,a", "a"));
  EXPECT_FALSE(ModuleListHas("list:a,b", "c"));
  EXPECT_FALSE(ModuleListHas("List:a", "a"));  // the prefix's case counts
  EXPECT_FALSE(ModuleListHas("list:a,,b", ""));
  // A module entry has no list prefix, so it names no modules.
  EXPECT_FALSE(ModuleListHas("/opt/a.so|QUJD", "a"));

  EXPECT_EQ(MakeModuleList({"a", "b"}), "list:a,b");
  EXPECT_EQ(MakeModuleList({}), "");
}

}  // namespace
}  // namespace lattix::installation
