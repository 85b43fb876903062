/*
 * Compares each built message with its full expected text, so a changed space, field order or
 * quote fails a test even where the JSON would mean the same. The builders join strings: replies
 * and module arrays go in as ready JSON, other values between quotes.
 */
#include "channel/messages.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

TEST(BuildResponse, LaysOutThePiecesByteForByte) {
  // The reply passed in has a "reply" member of its own, which is why the name appears nested in
  // the result.
  EXPECT_EQ(BuildResponse("7", "t1", kStatusTrue, R"({"reply":{"status":"0", "reply":{}}})", "cb1"),
            R"({"response": {"id": "7", "tabid":"t1", "status":"TRUE", "reply":{"reply":{"status":"0", "reply":{}}}, "callback": "cb1"}})");
  // An empty reply is written as {}; values go in unescaped.
  EXPECT_EQ(BuildResponse("", "", kStatusBlockEx, "", ""),
            R"({"response": {"id": "", "tabid":"", "status":"BLOCK:EX", "reply":{}, "callback": ""}})");
  EXPECT_EQ(BuildResponse("a\"b", "t", kStatusFalse, "{}", "c"),
            R"({"response": {"id": "a"b", "tabid":"t", "status":"FALSE", "reply":{}, "callback": "c"}})");
}

TEST(BuildEchoReply, WrapsTheRequestAsReceived) {
  const std::string request = R"({"cmd":"native", "echo":true})";
  // The request goes in as text, so its spacing is kept rather than written anew from a parsed
  // tree.
  EXPECT_EQ(BuildEchoReply(request), R"({"reply":{"status":"0", "reply":)" + request + "}}");
}

TEST(BuildVersionText, LeavesOutEmptyIdAndTabid) {
  const std::string modules = BuildModuleArray({{"dex", "2.2.0.3192"}});
  // Unlike id and tabid, an empty "ex" is still written, as "ex":"".
  EXPECT_EQ(BuildVersionText("7", "t1", "1.0.2.18", "", modules),
            R"({"get_versions": true, "id": "7", "tabid": "t1", "daemon":"1.0.2.18","ex":"","m":[{"name":"dex","version":"2.2.0.3192"}]})");
  EXPECT_EQ(BuildVersionText("", "", "1", "2", BuildModuleArray({})),
            R"({"get_versions": true, "daemon":"1","ex":"2","m":[]})");
  // The two fields are left out independently: here the id is missing while the tabid stays.
  EXPECT_EQ(BuildVersionText("", "t", "", "", "[]"),
            R"({"get_versions": true, "tabid": "t", "daemon":"","ex":"","m":[]})");
}

TEST(BuildModuleArray, SeparatesItemsWithCommas) {
  // An empty version keeps its field, and no comma follows the last item.
  EXPECT_EQ(BuildModuleArray({{"a", "1"}, {"b", ""}}),
            R"([{"name":"a","version":"1"},{"name":"b","version":""}])");
}

TEST(BuildCallbackMessage, HasAnEmptyTabidAndDefaultsTheReply) {
  EXPECT_EQ(BuildCallbackMessage("onResult", R"({"x":1})"),
            R"({"response":{"id":"setcallback", "tabid":"", "callback":"onResult", "reply":{"x":1}}})");
  EXPECT_EQ(BuildCallbackMessage("cb", ""),
            R"({"response":{"id":"setcallback", "tabid":"", "callback":"cb", "reply":{}}})");
}

TEST(BuildTabCloseNotice, NamesTheModuleKeyAndTheTab) {
  // The module key goes into "id", while "module" holds the fixed "_all_"; the second argument
  // becomes "tabid".
  EXPECT_EQ(BuildTabCloseNotice("talvora.mirelle", "t9"),
            R"({"id": "talvora.mirelle", "module": "_all_", "cmd": "native", "origin": "", "exfunc": {"fname": "__tab_status__", "args": ["close"]}, "callback": "", "tabid": "t9"})");
}

}  // namespace
}  // namespace lattix
