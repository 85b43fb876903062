/*
 * Pins down how JSON text is accepted and how members are read from the parsed tree. Reading a
 * member does not fail: a missing name or a value of the wrong type gives an empty string, false
 * or a shared none value, so callers can chain lookups without checks.
 */
#include "channel/json.h"

#include <gtest/gtest.h>

#include <string>

namespace lattix {
namespace {

TEST(JsonParse, AcceptsJsonOnlyAndHonoursTheLength) {
  EXPECT_TRUE(JsonIsValid(R"({"a":1})"));
  EXPECT_TRUE(JsonIsValid("[]"));
  EXPECT_FALSE(JsonIsValid(""));
  EXPECT_FALSE(JsonIsValid("not json"));
  EXPECT_FALSE(JsonIsValid(R"({"a":1)"));
  EXPECT_FALSE(JsonIsValid("{} // comment"));  // comments stay off
  // Only the given bytes count: the closing brace past the length is not seen.
  std::string text = R"({"a":1})";
  // The string itself still holds the brace, so a parser that ran on to its terminator would
  // wrongly accept this.
  EXPECT_FALSE(JsonIsValid(std::string_view(text).substr(0, text.size() - 1)));
}

TEST(JsonReadingRules, StringFieldsReadEmptyUnlessTheValueIsAString) {
  // Of two equal names the first wins, and names are case-sensitive: "ID" does not answer a lookup
  // of "id".
  JsonTree tree = JsonParse(
      R"({"s":"text","n":7,"z":null,"o":{},"a":[],"t":true,"dup":"first","dup":"second","ID":"x"})");
  ASSERT_TRUE(tree);
  struct Case {
    const char *name;
    std::string_view expected;
  };
  for (const Case &c : {Case{"s", "text"}, Case{"n", ""}, Case{"z", ""}, Case{"o", ""},
                        Case{"a", ""}, Case{"t", ""}, Case{"absent", ""}, Case{"dup", "first"},
                        Case{"id", ""}}) {
    EXPECT_EQ(JsonStringMember(*tree, c.name), c.expected) << c.name;
  }
}

TEST(JsonReadingRules, FlagIsTrueOnlyForTheLiteralTrue) {
  // The string "true" and the number 1 are not converted; both read as false.
  JsonTree tree = JsonParse(R"({"t":true,"f":false,"s":"true","n":1})");
  ASSERT_TRUE(tree);
  EXPECT_TRUE(JsonFlagMember(*tree, "t"));
  for (const char *name : {"f", "s", "n", "absent"}) EXPECT_FALSE(JsonFlagMember(*tree, name)) << name;
}

TEST(JsonGetMember, ChainsThroughTheSharedNoneValue) {
  JsonTree tree = JsonParse(R"({"exfunc":{"fname":"f"},"list":["x"]})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(JsonStringMember(JsonGetMember(*tree, "exfunc"), "fname"), "f");
  const json_value &none = JsonGetMember(JsonGetMember(*tree, "missing"), "deeper");
  EXPECT_EQ(none.type, json_none);
  // The same address, not just the same type: both failed lookups return one object.
  EXPECT_EQ(&none, &JsonGetMember(*tree, "other"));
  // Not an object: every member reads as absent.
  EXPECT_EQ(JsonGetMember(JsonGetMember(*tree, "list"), "0").type, json_none);
}

TEST(JsonGetMember, ComparesNamesByTheirFullLength) {
  JsonTree tree = JsonParse(R"({"id\u0000x":"hidden","id":"plain"})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(JsonStringMember(*tree, "id"), "plain");
}

TEST(JsonFree, ReleasesDeeplyNestedTrees) {
  // One array inside another, 200000 deep, so parsing has to cope with the depth as well as the
  // release.
  constexpr int kDepth = 200000;
  std::string text(kDepth, '[');
  text.append(kDepth, ']');
  JsonTree tree = JsonParse(text);
  ASSERT_TRUE(tree);
  tree.reset();  // a recursive release would overflow the stack here
}

}  // namespace
}  // namespace lattix
