/*
 * Runs a PageLink between two fakes, without a socket or a module host. Requests go from the link
 * into the router's sent list; replies come back through the registered sink, where the link
 * filters them by tab before they reach the output's frames. Each test opens the link before
 * queueing anything. The router and output are declared before the link, which holds on to them,
 * so they are destroyed after it.
 */
#include "localserver/page_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lattix {
namespace {

// The module side, as a link sees it: records what is sent and lets the test reply.
class FakeRouter : public ModuleRouter {
 public:
  bool GetOrStartChannel(const std::string &) override { return start_ok; }
  // Holds one sink and ignores the ids, so a fake router serves a single link. The pointer is
  // weak: the test's shared_ptr is what keeps the link alive.
  void RegisterPageSink(std::uint32_t, const std::string &, std::weak_ptr<PageSink> sink) override {
    sink_ = std::move(sink);
  }
  void RemovePageSink(std::uint32_t, const std::string &) override { sink_.reset(); }
  SendResult SendToModule(std::uint32_t, const std::string &, std::string_view text) override {
    // A result other than kQueued returns before the text is recorded, so sent holds only what was
    // accepted.
    if (next_result != SendResult::kQueued) return next_result;
    sent.emplace_back(text);
    return SendResult::kQueued;
  }
  // The notice goes into the same list as the requests, which lets a test check that it comes
  // last. Dropping the sink here makes a later Reply go nowhere.
  void SendTabCloseNotice(std::uint32_t, const std::string &, std::string_view notice) override {
    sent.emplace_back(notice);
    sink_.reset();
  }

  // A reply or callback message from the module host.
  void Reply(std::string_view text) {
    if (auto sink = sink_.lock()) sink->OnModuleText(text);
  }

  bool start_ok = true;
  SendResult next_result = SendResult::kQueued;
  std::vector<std::string> sent;

 private:
  std::weak_ptr<PageSink> sink_;
};

class FakeOutput : public PageOutput {
 public:
  void Deliver(std::string_view text) override { frames.emplace_back(text); }
  void Refuse() override { ++refusals; }
  std::vector<std::string> frames;
  int refusals = 0;
};

// The module key and the path name the same module. No tab is set, since the link learns it from
// its first request.
PageLinkSettings Settings() {
  PageLinkSettings settings;
  settings.connection_id = 1;
  settings.module_key = "talvora.mirelle";
  settings.path = "/talvora/mirelle/Call";
  settings.origin = "https://shop.example";
  return settings;
}

TEST(PageLink, ForwardsInOrderFiltersRepliesByTheFirstTabAndEndsWithTheNotice) {
  FakeRouter router;
  FakeOutput output;
  auto link = std::make_shared<PageLink>(router, Settings(), output);
  ASSERT_TRUE(link->Open());
  link->QueueRequest(R"({"id":"1","tabid":"t1"})", "t1");
  link->QueueRequest(R"({"id":"2","tabid":"t2"})", "t2");
  // The second request came from t2, but the first one fixed the tab for the life of the link.
  EXPECT_EQ(link->tab_id(), "t1");

  const std::vector<std::string> replies = {
      R"({"response": {"id": "2", "tabid":"t2"}})",                       // another tab: dropped
      R"({"response": {"id": "1", "tabid":"t1"}})",                       // its tab
      R"({"response":{"id":"setcallback", "tabid":"", "reply":{}}})",     // callbacks always
      "not json",                                                          // passed on unchanged
  };
  for (const std::string &reply : replies) router.Reply(reply);
  link->Close();
  link->Close();  // only once
  router.Reply(R"({"response": {"id": "3", "tabid":"t1"}})");  // after the close: nothing

  // The first of the four replies is for t2 and is dropped, which leaves three frames in their
  // original order.
  EXPECT_EQ(output.frames, std::vector<std::string>(replies.begin() + 1, replies.end()));
  // Two requests and one notice: a second notice from the repeated Close would make it four.
  ASSERT_EQ(router.sent.size(), 3u);
  EXPECT_EQ(router.sent[0], R"({"id":"1","tabid":"t1"})");
  EXPECT_EQ(router.sent[1], R"({"id":"2","tabid":"t2"})");
  // Only the function name, the start and the end of the notice are checked, so its other fields
  // may change without breaking this test.
  EXPECT_NE(router.sent[2].find(R"("fname": "__tab_status__")"), std::string::npos);
  EXPECT_TRUE(router.sent[2].starts_with(R"({"id": "talvora.mirelle")"));
  EXPECT_TRUE(router.sent[2].ends_with(R"("tabid": "t1"})"));
  EXPECT_EQ(output.refusals, 0);
}

TEST(PageLink, ClosingBeforeAnyRequestSendsTheNoticeWithAnEmptyTab) {
  FakeRouter router;
  FakeOutput output;
  auto link = std::make_shared<PageLink>(router, Settings(), output);
  ASSERT_TRUE(link->Open());
  link->Close();
  ASSERT_EQ(router.sent.size(), 1u);
  EXPECT_TRUE(router.sent[0].ends_with(R"("tabid": ""})"));
}

// Each block has its own router and output, so refusals counted in one cannot leak into the next.
TEST(PageLink, RefusedOnlyWhenNoHostStartsOrItsQueueIsFull) {
  {
    SCOPED_TRACE("no module host can start");
    FakeRouter router;
    router.start_ok = false;
    FakeOutput output;
    auto link = std::make_shared<PageLink>(router, Settings(), output);
    EXPECT_FALSE(link->Open());
  }
  {
    SCOPED_TRACE("the page's queue towards its host is full");
    FakeRouter router;
    FakeOutput output;
    auto link = std::make_shared<PageLink>(router, Settings(), output);
    ASSERT_TRUE(link->Open());
    // Set after Open, so the link is already registered and only the send fails.
    router.next_result = SendResult::kOverLimit;
    link->QueueRequest(R"({"id":"1","tabid":"t1"})", "t1");
    EXPECT_EQ(output.refusals, 1);
  }
  {
    SCOPED_TRACE("a text dropped for want of a host is not a refusal");
    FakeRouter router;
    FakeOutput output;
    auto link = std::make_shared<PageLink>(router, Settings(), output);
    ASSERT_TRUE(link->Open());
    router.next_result = SendResult::kDropped;
    link->QueueRequest(R"({"id":"1","tabid":"t1"})", "t1");
    EXPECT_EQ(output.refusals, 0);
  }
}

}  // namespace
}  // namespace lattix
