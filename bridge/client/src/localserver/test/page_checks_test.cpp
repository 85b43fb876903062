/*
 * Table tests of the checks made on a page's path, origin, request fields and replies. Each row
 * pairs an input with the expected answer and runs through one check; a failed row prints its
 * input, so the case can be found without counting rows. The origin and field tests go through
 * ParsePageRequest first, as those checks take a parsed request rather than text. No test shares
 * state with another.
 */
#include "localserver/page_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/json.h"

namespace lattix {
namespace {

// Matching is case-sensitive and covers the whole text: one trailing slash is accepted, a second
// is not, and a query is not cut off before the compare, so "/talvora/mirelle/Call?x=1" fails.
TEST(PageChecks, AllowedPaths) {
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"/", true},
      {"/talvora/mirelle/Call", true},
      {"/talvora/mirelle/Call/", true},
      {"/talvora/mirelle/Call//", false},
      {"/Talvora/mirelle/Call", false},
      {"/talvora/mirelle/call", false},
      {"/talvora/mirelle", false},
      {"//", false},
      {"", false},
      {"/devnorvane/devlattix/Call", true},
      {"/vellumor/velattix/Call", true},
      {"/talvora/mirelle/Call?x=1", false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsAllowedPath(c.path), c.allowed) << c.path;
}

// The key is the first two segments joined by a dot. The root path is allowed but has no key, so a
// caller must handle nullopt even after IsAllowedPath said yes. Two segments without a third, or
// an empty first one, give no key either.
TEST(PageChecks, ModuleKeyOfEveryAllowedPathIsItsFirstTwoSegments) {
  EXPECT_EQ(ModuleKeyOfPath("/talvora/mirelle/Call"), "talvora.mirelle");
  EXPECT_EQ(ModuleKeyOfPath("/talvora/mirelle/Call/"), "talvora.mirelle");
  EXPECT_EQ(ModuleKeyOfPath("/norvane/quorbit/Call"), "norvane.quorbit");
  EXPECT_EQ(ModuleKeyOfPath("/"), std::nullopt);
  EXPECT_EQ(ModuleKeyOfPath("/a/b/"), std::nullopt);
  EXPECT_EQ(ModuleKeyOfPath("//b/c"), std::nullopt);
}

TEST(PageChecks, OriginTable) {
  struct Case {
    std::string header;
    std::string request;
    bool matches;
  };
  // Two empty texts are equal yet must not match. In the last row, cutting at the last colon would
  // leave "file:x" on both sides and match wrongly, so it proves that the cut depends on "://".
  const Case cases[] = {
      {"https://shop.example", R"({"origin":"https://shop.example"})", true},
      {"https://shop.example:8443", R"({"origin":"https://shop.example"})", true},
      {"https://shop.example", R"({"origin":"https://shop.example:9000"})", true},
      {"http://127.0.0.1:8080", R"({"origin":"http://127.0.0.1:1"})", true},
      {"https://shop.example", R"({"origin":"https://Shop.example"})", false},
      {"https://shop.example", R"({"origin":"http://shop.example"})", false},
      {"", R"({"origin":"https://shop.example"})", false},
      {"", R"({"origin":""})", false},
      {"https://shop.example", R"({"origin":7})", false},
      {"https://shop.example", R"({"Origin":"https://shop.example"})", false},
      {"https://shop.example", "not json", false},
      // No "://": nothing is cut, so the texts must be equal as they are.
      {"null", R"({"origin":"null"})", true},
      {"file:x:1", R"({"origin":"file:x:2"})", false},
  };
  for (const Case &c : cases) {
    const std::optional<PageRequest> request = ParsePageRequest(c.request);
    // The && keeps a request that did not parse from being dereferenced; it counts as no match.
    EXPECT_EQ(request && OriginMatches(c.header, *request), c.matches)
        << c.header << " / " << c.request;
  }
}

TEST(PageChecks, RequiredFields) {
  struct Case {
    std::string request;
    bool passes;
  };
  // The fields a command needs besides "cmd", all valid, so in rows that append them only the
  // start of the object decides the result.
  const std::string call_fields = R"("id":"1","module":"dex","origin":"o","tabid":"t")";
  // A command needs non-empty strings, so both an empty id and the number 1 fail. "get_versions"
  // takes its module from "m" and needs neither "cmd" nor "id".
  const Case cases[] = {
      {R"({"cmd":"native",)" + call_fields + "}", true},
      {R"({"cmd":"setcallback",)" + call_fields + "}", true},
      {R"({"cmd":"echo",)" + call_fields + "}", false},
      {R"({"cmd":"native","echo":true,)" + call_fields + "}", true},
      {R"({"cmd":"native","id":"","module":"dex","origin":"o","tabid":"t"})", false},
      {R"({"cmd":"native","id":1,"module":"dex","origin":"o","tabid":"t"})", false},
      {R"({"cmd":"native","id":"1","origin":"o","tabid":"t"})", false},
      {R"({"cmd":"native","id":"1","module":"dex","tabid":"t"})", false},
      {R"({"cmd":"native","id":"1","module":"dex","origin":"o"})", false},
      {R"({"init":"get_versions","m":"dex","origin":"o","tabid":"t"})", true},
      {R"({"init":"get_versions","origin":"o","tabid":"t"})", false},
      {R"({"init":"get_versions","m":"dex","tabid":"t"})", false},
      // Another "init" falls through to the command rules.
      {R"({"init":"other","cmd":"native",)" + call_fields + "}", true},
      {"[1,2]", false},
  };
  for (const Case &c : cases) {
    const std::optional<PageRequest> request = ParsePageRequest(c.request);
    // Every row has to parse, even the array "[1,2]", which is valid JSON and is turned down only
    // by the field check. ASSERT ends the test here, before an empty optional is dereferenced
    // below.
    ASSERT_TRUE(request) << c.request;
    EXPECT_EQ(HasRequiredFields(*request), c.passes) << c.request;
  }
}

TEST(PageChecks, ReplyFilter) {
  struct Case {
    std::string text;
    bool passes;
  };
  // Seen from tab t1. A "response" object or a "get_versions" of boolean true must carry this tab,
  // and a missing tabid counts as another tab. The id "setcallback" passes whatever the tab. Where
  // "get_versions" or "response" is plain text, the message is not recognised as a reply, so it
  // passes even with tabid t2.
  const Case cases[] = {
      {R"({"response": {"id": "7", "tabid":"t1", "status":"TRUE", "reply":{}, "callback": ""}})", true},
      {R"({"response": {"id": "7", "tabid":"t2", "status":"TRUE", "reply":{}, "callback": ""}})", false},
      {R"({"response": {"id": "7", "status":"TRUE"}})", false},
      {R"({"response":{"id":"setcallback", "tabid":"", "callback":"cb", "reply":{}}})", true},
      {R"({"response":{"id":"setcallback", "tabid":"t9", "callback":"cb", "reply":{}}})", true},
      {R"({"get_versions": true, "tabid": "t1", "daemon":"1","ex":"","m":[]})", true},
      {R"({"get_versions": true, "tabid": "t2", "daemon":"1","ex":"","m":[]})", false},
      {R"({"get_versions": true, "daemon":"1","ex":"","m":[]})", false},
      {R"({"get_versions": "true", "tabid": "t2"})", true},
      {R"({"response": "text", "tabid": "t2"})", true},
      {R"({"response": {"id": "7", "tabid":"t"x"}})", true},  // not JSON: delivered unchanged
      {"plain text", true},
  };
  for (const Case &c : cases) EXPECT_EQ(ReplyPassesFilter(c.text, "t1"), c.passes) << c.text;
}

}  // namespace
}  // namespace lattix
