/*
 * Checks both directions of the version exchange: which texts ParseVersionAnswer accepts, and
 * whether a VersionRequest survives being parsed again. The first test runs a table of texts
 * against expected results. The second passes in characters that need escaping and compares the
 * parsed fields with the originals.
 */
#include "version_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channel/json.h"

namespace lattix::status {
namespace {

TEST(VersionAnswer, TakesOnlyTheAnswerToOurRequest) {
  struct Case {
    std::string text;
    std::optional<std::string> daemon;  // nothing: not our answer
    std::vector<std::string> modules;   // "name=version"
  };
  // An empty daemon string still counts as an answer, as the second row shows. The rows after it
  // break one condition at a time: a different id, a different tab id, the flag given as a string,
  // no daemon. The last three are another message shape, empty text and cut-off JSON.
  const std::vector<Case> cases = {
      {R"({"get_versions": true, "id": "1", "tabid": "lattix-status", "daemon":"1.0.2.18","ex":"","m":[{"name":"dex","version":"2.2.0.3192"},{"name":"b","version":""}]})",
       "1.0.2.18",
       {"dex=2.2.0.3192", "b="}},
      {R"({"get_versions": true, "id": "1", "tabid": "lattix-status", "daemon":"","ex":"","m":[]})",
       "",
       {}},
      {R"({"get_versions": true, "id": "2", "tabid": "lattix-status", "daemon":"1","ex":"","m":[]})",
       std::nullopt,
       {}},
      {R"({"get_versions": true, "id": "1", "tabid": "other-tab", "daemon":"1","ex":"","m":[]})",
       std::nullopt,
       {}},
      {R"({"get_versions": "true", "id": "1", "tabid": "lattix-status", "daemon":"1","m":[]})",
       std::nullopt,
       {}},
      {R"({"get_versions": true, "id": "1", "tabid": "lattix-status", "m":[]})", std::nullopt, {}},
      {R"({"response": {"id": "1", "tabid":"lattix-status", "status":"FALSE"}})", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"{\"get_versions\": true", std::nullopt, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<VersionAnswer> answer = ParseVersionAnswer(c.text);
    // Ends the whole test on a mismatch, because the code below dereferences both optionals.
    ASSERT_EQ(answer.has_value(), c.daemon.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->daemon, *c.daemon);
    std::vector<std::string> modules;
    // Joined strings let one comparison cover names, versions and their order.
    for (const ModuleVersion &m : answer->modules) modules.push_back(m.name + "=" + m.version);
    EXPECT_EQ(modules, c.modules);
  }
}

TEST(VersionAnswer, RequestIsJsonWithTheFieldsTheServiceChecks) {
  const std::string text = VersionRequest("https://a\"b", "dex,x\\y");
  const JsonTree request = JsonParse(text);
  ASSERT_TRUE(request) << text;
  EXPECT_EQ(JsonStringMember(*request, "init"), "get_versions");
  EXPECT_EQ(JsonStringMember(*request, "id"), kRequestId);
  EXPECT_EQ(JsonStringMember(*request, "tabid"), kTabId);
  EXPECT_EQ(JsonStringMember(*request, "origin"), "https://a\"b");
  EXPECT_EQ(JsonStringMember(*request, "m"), "dex,x\\y");
}

}  // namespace
}  // namespace lattix::status
