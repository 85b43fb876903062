#include "localserver/page_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lattix {
namespace {

using namespace std::chrono_literals;

// A module side that records what is sent; a text "stuck" blocks its sender, deaf to stops,
// until Release (a module host that stopped reading its pipe).
class FakeRouter : public ModuleRouter {
 public:
  bool GetOrStartChannel(const std::string &) override { return start_ok; }
  void RegisterPageSink(std::uint32_t, const std::string &, PageHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    changed_.notify_all();
  }
  void RemovePageSink(std::uint32_t, const std::string &) override {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
  }
  std::size_t SendToModule(std::uint32_t, const std::string &, std::string_view text, std::stop_token) override {
    std::unique_lock lock(mutex_);
    sent_.emplace_back(text);
    changed_.notify_all();
    if (text.find("stuck") != std::string_view::npos) changed_.wait(lock, [this] { return released_; });
    return text.size();
  }

  // Replies from the module host, as a pipe thread hands them over.
  void Reply(std::string_view text) {
    PageHandler handler;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 5s, [this] { return handler_ != nullptr; });
      handler = handler_;
    }
    ASSERT_TRUE(handler);
    handler(1, text);
  }
  bool WaitSent(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return sent_.size() >= count; });
  }
  std::vector<std::string> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  bool start_ok = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  PageHandler handler_;
  std::vector<std::string> sent_;
  bool released_ = false;
};

class FakeOutput : public PageOutput {
 public:
  void Deliver(std::string text) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(text));
    changed_.notify_all();
  }
  void Refuse() override {
    std::lock_guard lock(mutex_);
    refused_ = true;
    changed_.notify_all();
  }
  bool WaitFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return frames_.size() >= count; });
  }
  bool WaitRefused() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return refused_; });
  }
  std::vector<std::string> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> frames_;
  bool refused_ = false;
};

PageLinkSettings Settings() {
  PageLinkSettings settings;
  settings.connection_id = 1;
  settings.module_key = "talvora.mirelle";
  settings.path = "/talvora/mirelle/Call";
  settings.origin = "https://shop.example";
  return settings;
}

TEST(PageLink, ForwardsInOrderFiltersRepliesAndEndsWithTheNotice) {
  FakeRouter router;
  auto output = std::make_shared<FakeOutput>();
  PageLink link(router, Settings(), output);
  link.QueueRequest(R"({"id":"1","tabid":"t1"})");
  link.QueueRequest(R"({"id":"2","tabid":"t2"})");
  ASSERT_TRUE(router.WaitSent(2));
  EXPECT_EQ(link.TabId(), "t1");

  router.Reply(R"({"response": {"id": "2", "tabid":"t2"}})");
  router.Reply(R"({"response": {"id": "1", "tabid":"t1"}})");
  ASSERT_TRUE(output->WaitFrames(1));

  StragglerThreads stragglers;
  EXPECT_TRUE(link.Close(stragglers));
  EXPECT_EQ(output->Frames(), std::vector<std::string>{R"({"response": {"id": "1", "tabid":"t1"}})"});
  const std::vector<std::string> sent = router.Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"({"id":"1","tabid":"t1"})");
  EXPECT_EQ(sent[1], R"({"id":"2","tabid":"t2"})");
  EXPECT_NE(sent[2].find(R"("fname": "__tab_status__")"), std::string::npos);
  EXPECT_TRUE(sent[2].ends_with(R"("tabid": "t1"})"));
}

TEST(PageLink, RefusesWhenTheModuleHostCannotStart) {
  FakeRouter router;
  router.start_ok = false;
  auto output = std::make_shared<FakeOutput>();
  PageLink link(router, Settings(), output);
  EXPECT_TRUE(output->WaitRefused());
  StragglerThreads stragglers;
  EXPECT_TRUE(link.Close(stragglers));
}

TEST(PageLink, CloseWaitsAtMostItsBoundForAStuckThread) {
  FakeRouter router;
  auto output = std::make_shared<FakeOutput>();
  StragglerThreads stragglers;
  {
    PageLink link(router, Settings(), output);
    link.QueueRequest(R"({"id":"stuck","tabid":"t1"})");
    ASSERT_TRUE(router.WaitSent(1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.Close(stragglers));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, PageLink::kThreadEndBound);
    EXPECT_LT(took, PageLink::kThreadEndBound + 2s);
  }
  // The forwarder still runs, with its link gone; it ends once its send returns, and nothing
  // it does afterwards reaches the page.
  router.Release();
  stragglers.JoinAll();
  EXPECT_TRUE(output->Frames().empty());
}

}  // namespace
}  // namespace lattix
