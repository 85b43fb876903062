#include "host/module_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "channel/frame.h"
#include "channel/frame_reader.h"
#include "channel/pipe_server.h"
#include "channel/messages.h"
#include "lattix_test/scoped_runtime_dir.h"
#include "platform/pipe.h"

namespace lattix {
namespace {

using namespace std::chrono_literals;
using platform::PipeConnection;
using platform::PipeListener;

TEST(ModuleHostArguments, KeyIsScannedAndSplitAtTheLastPoint) {
  struct Case {
    std::string_view argument;
    std::optional<std::string> key;
  };
  for (const Case &c : {Case{"-c/talvora.mirelle", "talvora.mirelle"},
                        Case{"-c/  a.b\tmore words", "a.b"}, Case{"-c/", std::nullopt},
                        Case{"-c/ \t ", std::nullopt}, Case{"-e/x.y", std::nullopt}}) {
    EXPECT_EQ(ScanRoleKey(c.argument, "-c/"), c.key) << c.argument;
  }
  auto split = SplitModuleKey("a.b.c");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->vendor, "a.b");
  EXPECT_EQ(split->product, "c");
  split = SplitModuleKey("talvora.mirelle");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->vendor, "talvora");
  EXPECT_EQ(split->product, "mirelle");
  EXPECT_FALSE(SplitModuleKey("nopoint"));
}

TEST(ModuleHostArguments, UnusableArgumentsAndMissingPipesEndTheHost) {
  testing::ScopedRuntimeDir runtime_dir;
  EXPECT_EQ(RunModuleHost("-c/" + std::string(258, 'k')), kHostExitBadArgument);
  EXPECT_EQ(RunModuleHost("-c/   "), kHostExitBadArgument);
  EXPECT_EQ(RunModuleHost("-c/" + std::string(257, 'k')), kHostExitNoPipes);  // no such pipe
}

// A host served in a thread of the test, with the test in the role of the service.
class ServedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    request_listener_ = PipeListener::Listen("talvora.mirelle");
    callback_listener_ = PipeListener::Listen("talvora.mirelle_callback");
    ASSERT_TRUE(request_listener_.IsListening());
    ASSERT_TRUE(callback_listener_.IsListening());
    host_ = std::async(std::launch::async, [] { return RunModuleHost("-c/talvora.mirelle"); });
    request_ = request_listener_.Accept();
    callbacks_ = callback_listener_.Accept();
    ASSERT_TRUE(request_.IsOpen());
    ASSERT_TRUE(callbacks_.IsOpen());
    // No read of the test may hang: after a minute both pipes are cut.
    guard_ = std::thread([this, finished = done_.get_future()] {
      if (finished.wait_for(60s) == std::future_status::timeout) {
        request_.Shutdown();
        callbacks_.Shutdown();
      }
    });
    // Plug-ins post only once the host serves; one answered request shows that it does.
    ASSERT_NO_FATAL_FAILURE(AnswerEcho(99));
  }

  void AnswerEcho(std::uint32_t id) {
    const auto encoded = EncodeConnectionId(id);
    ASSERT_TRUE(request_.WriteFrame(ConnectionIdBytes(encoded), kEcho));
    std::uint32_t got_id = 0;
    std::string reply;
    ASSERT_TRUE(ReadFrame(request_, &got_id, &reply));
    EXPECT_EQ(got_id, id);
    EXPECT_EQ(reply, BuildResponse("7", "t1", kStatusTrue, BuildEchoReply(kEcho), "c"));
  }

  void TearDown() override {
    request_.CloseWrite();
    if (host_.valid()) {
      const bool ended = host_.wait_for(60s) == std::future_status::ready;
      EXPECT_TRUE(ended) << "the host did not end after the stop message";
      if (ended) {
        EXPECT_EQ(host_.get(), kHostExitNormal);
      }
    }
    if (guard_.joinable()) {
      done_.set_value();
      guard_.join();
    }
  }

  static constexpr std::string_view kEcho =
      R"({"cmd":"native","id":"7","tabid":"t1","echo":true,"callback":"c"})";

  // One reader per pipe: a read may take several frames at once.
  bool ReadFrame(PipeConnection &pipe, std::uint32_t *id, std::string *text) {
    FrameReader &reader = &pipe == &request_ ? request_reader_ : callback_reader_;
    const auto body = lattix::ReadFrame(pipe, reader);
    const auto frame = body ? SplitModuleText(*body) : std::nullopt;
    if (!frame) return false;
    *id = frame->connection_id;
    *text = frame->text;
    return true;
  }

  testing::ScopedRuntimeDir runtime_dir_;
  PipeListener request_listener_;
  PipeListener callback_listener_;
  std::future<int> host_;
  PipeConnection request_;
  PipeConnection callbacks_;
  FrameReader request_reader_{kMaxFrameBody};
  FrameReader callback_reader_{kMaxFrameBody};
  std::promise<void> done_;
  std::thread guard_;
};

TEST_F(ServedHost, CallbacksFromManyThreadsArriveWholeWhileRequestsAreServed) {
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  auto reply_of = [](int thread, int seq) {
    return R"({"n":")" + std::to_string(seq) + "\",\"pad\":\"" +
           std::string(static_cast<std::size_t>((thread * 131 + seq * 977) % 9000), 'p') + "\"}";
  };
  std::vector<std::thread> posters;
  for (int t = 1; t <= kThreads; ++t) {
    posters.emplace_back([&, t] {
      const std::string name = "cb" + std::to_string(t);
      for (int s = 0; s < kEach; ++s) {
        EXPECT_EQ(PostCallback(static_cast<std::uintptr_t>(t), "ignored", name.c_str(),
                               reply_of(t, s).c_str()),
                  0);
      }
    });
  }
  // Requests in flight meanwhile, answered on the request pipe with their own ids.
  for (std::uint32_t id = 100; id < 140; ++id) {
    AnswerEcho(id);
    if (HasFailure()) break;
  }

  std::vector<int> next(kThreads + 1, 0);
  for (int i = 0; i < kThreads * kEach; ++i) {
    std::uint32_t id = 0;
    std::string text;
    if (!ReadFrame(callbacks_, &id, &text)) {
      ADD_FAILURE() << "callback stream ended after " << i << " frames";
      break;
    }
    if (id < 1 || id > static_cast<std::uint32_t>(kThreads)) {
      ADD_FAILURE() << "unexpected connection id " << id;
      break;
    }
    const int t = static_cast<int>(id);
    EXPECT_EQ(text, BuildCallbackMessage("cb" + std::to_string(t), reply_of(t, next[t])));
    ++next[t];
  }
  if (HasFailure()) callbacks_.Shutdown();  // release posters blocked on a full pipe
  for (std::thread &poster : posters) poster.join();
}

TEST_F(ServedHost, PostCallbackWritesNothingWithoutNameOrConnectionId) {
  PostCallback(5, nullptr, nullptr, "{}");
  PostCallback(0, nullptr, "cb", "{}");
  PostCallback(static_cast<std::uintptr_t>(UINT64_C(0x100000005)), nullptr, "cb", "{}");
  PostCallback(9, nullptr, "marker", nullptr);
  std::uint32_t id = 0;
  std::string text;
  ASSERT_TRUE(ReadFrame(callbacks_, &id, &text));
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(text, R"({"response":{"id":"setcallback", "tabid":"", "callback":"marker", "reply":{}}})");

  // Once the host has ended, a late callback is dropped quietly.
  request_.CloseWrite();
  ASSERT_EQ(host_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(host_.get(), kHostExitNormal);
  EXPECT_EQ(PostCallback(9, nullptr, "late", "{}"), 0);
  char byte;
  EXPECT_EQ(callbacks_.ReadFull(&byte, 1), 0u);
}

}  // namespace
}  // namespace lattix
