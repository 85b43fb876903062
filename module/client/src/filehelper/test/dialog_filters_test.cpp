/*
 * Checks that filter texts are built from file names and read back into pairs, including names
 * without an extension and texts without a full pair.
 */
#include "dialog_filters.h"

#include <gtest/gtest.h>

namespace lattix::dex {
namespace {

TEST(SaveFilter, IsBuiltFromTheUpperCaseExtension) {
  EXPECT_EQ(UpperExtension("report.final.pdf"), "PDF");
  EXPECT_EQ(UpperExtension("Mixed.TxT"), "TXT");
  EXPECT_EQ(SaveFilterText(UpperExtension("a.pdf")), "PDF Files (*.PDF)|*.PDF||");
  // No dot: the empty extension in all three places.
  EXPECT_EQ(UpperExtension("README"), "");
  EXPECT_EQ(SaveFilterText(""), " Files (*.)|*.||");
  // The extension is empty but the filter's name is not, so the parser keeps the pair instead of
  // stopping at it.
  const auto filters = ParseFilterText(SaveFilterText(""));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, " Files (*.)");
  EXPECT_EQ(filters[0].patterns, "*.");
}

// The "||" that ends the open filter must not become a fourth pair, and a name without a pattern
// gives no pair.
TEST(ParseFilterText, ReadsEveryPairOfTheOpenFilter) {
  const auto filters = ParseFilterText(kOpenFilterText);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, "Private Information Exchange (*.pfx)");
  EXPECT_EQ(filters[0].patterns, "*.pfx");
  EXPECT_EQ(filters[1].patterns, "*.p12");
  EXPECT_EQ(filters[2].name, "All Files (*.*)");
  EXPECT_EQ(filters[2].patterns, "*.*");
  EXPECT_TRUE(ParseFilterText("").empty());
  EXPECT_TRUE(ParseFilterText("name only").empty());
}

}  // namespace
}  // namespace lattix::dex
