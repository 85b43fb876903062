/*
 * Runs the module host inside the test process and plays the service at the other end of its two
 * pipes. Requests and their answers travel on one pipe, while plug-in callbacks go out on the
 * other through PostCallback. The fixture listens on both pipes, starts the host on a thread,
 * accepts its connections and waits for one echo answer before a test body begins. Closing the
 * write side of the request pipe is what tells the host to end.
 */
#include "host/module_host.h"
#include "host/module_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "channel/messages.h"
#include "channel/pipe_server.h"
#include "lattix_test/expected_value.h"
#include "lattix_test/frame_client.h"
#include "lattix_test/scoped_runtime_dir.h"
#include "platform/pipe.h"

namespace lattix {
namespace {

using namespace std::chrono_literals;
using platform::PipeConnection;
using platform::PipeListener;
using testing::FrameClient;
using testing::ModuleFrame;

TEST(ModuleHostArguments, KeyIsSplitAtTheLastPoint) {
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
  // The longest key accepted has 257 characters. That one gets as far as looking for its pipes,
  // while 258 characters or a key of blanks is refused before that.
  EXPECT_EQ(RunModuleHost("-c/" + std::string(258, 'k')), kHostExitBadArgument);
  EXPECT_EQ(RunModuleHost("-c/   "), kHostExitBadArgument);
  EXPECT_EQ(RunModuleHost("-c/" + std::string(257, 'k')), kHostExitNoPipes);  // no such pipe
}

// A host served in a thread of the test, with the test in the role of the service.
class ServedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // A product of the test's own: Windows pipe names are machine-wide, and tests of this
    // fixture run side by side in other processes.
    const std::string key = "talvora." + runtime_dir_.path().filename().string();
    // Both listeners must exist before the host starts, because a host that finds no pipes ends
    // with kHostExitNoPipes.
    request_listener_ = testing::ExpectValue(PipeListener::Listen(key));
    callback_listener_ = testing::ExpectValue(PipeListener::Listen(key + "_callback"));
    ASSERT_TRUE(request_listener_.IsListening());
    ASSERT_TRUE(callback_listener_.IsListening());
    // The key is captured by value because the host thread outlives this function.
    host_ = std::async(std::launch::async, [key] { return RunModuleHost("-c/" + key); });
    request_ = testing::ExpectValue(request_listener_.Accept());
    callbacks_ = testing::ExpectValue(callback_listener_.Accept());
    ASSERT_TRUE(request_.IsOpen());
    ASSERT_TRUE(callbacks_.IsOpen());
    requests_.emplace(request_, kMaxFrameBody);
    callback_frames_.emplace(callbacks_, kMaxFrameBody);
    // Plug-ins post only once the host serves; one answered request shows that it does.
    ASSERT_NO_FATAL_FAILURE(AnswerEcho(99));
  }

  // The assertions here leave only this helper, so callers have to check for failure themselves,
  // as SetUp and the request loop do.
  void AnswerEcho(std::uint32_t id) {
    ASSERT_TRUE(requests_->Send(id, kEcho));
    const std::optional<ModuleFrame> reply = requests_->Next(kLimit);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->connection_id, id);
    EXPECT_EQ(reply->text, BuildResponse("7", "t1", kStatusTrue, BuildEchoReply(kEcho), "c"));
  }

  void TearDown() override {
    request_.CloseWrite();
    // The future is not valid when SetUp stopped before starting the host, or when a test has
    // already taken the exit code with get().
    if (host_.valid()) {
      const bool ended = host_.wait_for(kLimit) == std::future_status::ready;
      EXPECT_TRUE(ended) << "the host did not end after the stop message";
      if (ended) {
        EXPECT_EQ(host_.get(), kHostExitNormal);
      }
    }
  }

  static constexpr std::string_view kEcho =
      R"({"cmd":"native","id":"7","tabid":"t1","echo":true,"callback":"c"})";
  static constexpr auto kLimit = 60s;

  // Members are destroyed in reverse order: frame readers and connections go first, then host_,
  // whose destructor waits for a host still running, then the listeners and this folder.
  testing::ScopedRuntimeDir runtime_dir_;
  PipeListener request_listener_;
  PipeListener callback_listener_;
  std::future<int> host_;
  PipeConnection request_;
  PipeConnection callbacks_;
  // Read on threads of their own, so a full pipe never stalls the host.
  std::optional<FrameClient> requests_;
  std::optional<FrameClient> callback_frames_;
};

TEST_F(ServedHost, CallbacksFromManyThreadsArriveWholeWhileRequestsAreServed) {
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  // The text depends only on thread and sequence number, so the reading side can rebuild it.
  // Padding varies below 9000 characters: thread 1 gets 131 at sequence 0 and 901 at sequence 10.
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
    // Breaks instead of returning, since the posters must still be joined below: destroying a
    // joinable std::thread ends the process.
    if (HasFailure()) break;
  }

  // Holds the sequence number due next from each thread. Frames of different threads may mix, but
  // those of one thread must arrive in the order posted. Slot 0 stays unused because thread
  // numbers start at 1.
  std::vector<int> next(kThreads + 1, 0);
  for (int i = 0; i < kThreads * kEach; ++i) {
    const std::optional<ModuleFrame> frame = callback_frames_->Next(kLimit);
    if (!frame) {
      ADD_FAILURE() << "callback stream ended after " << i << " frames";
      break;
    }
    // The id is used as an index into next below, so it has to be in range first.
    if (frame->connection_id < 1 || frame->connection_id > static_cast<std::uint32_t>(kThreads)) {
      ADD_FAILURE() << "unexpected connection id " << frame->connection_id;
      break;
    }
    const int t = static_cast<int>(frame->connection_id);
    EXPECT_EQ(frame->text, BuildCallbackMessage("cb" + std::to_string(t), reply_of(t, next[t])));
    ++next[t];
  }
  for (std::thread &poster : posters) poster.join();
}

TEST_F(ServedHost, PostCallbackWritesNothingWithoutNameOrConnectionId) {
  PostCallback(5, nullptr, nullptr, "{}");
  PostCallback(0, nullptr, "cb", "{}");
  // This id does not fit in 32 bits; cut down, it would pass for connection 5.
  PostCallback(static_cast<std::uintptr_t>(UINT64_C(0x100000005)), nullptr, "cb", "{}");
  // The marker is posted last from the same thread, so finding it as the first frame shows that
  // the three calls before it wrote nothing. Its null reply is sent as {}.
  PostCallback(9, nullptr, "marker", nullptr);
  const std::optional<ModuleFrame> frame = callback_frames_->Next(kLimit);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->connection_id, 9u);
  EXPECT_EQ(frame->text,
            R"({"response":{"id":"setcallback", "tabid":"", "callback":"marker", "reply":{}}})");

  // Once the host has ended, a late callback is dropped quietly.
  request_.CloseWrite();
  ASSERT_EQ(host_.wait_for(10s), std::future_status::ready);
  // Taking the exit code leaves host_ without a result, so TearDown does not wait for it again.
  EXPECT_EQ(host_.get(), kHostExitNormal);
  EXPECT_EQ(PostCallback(9, nullptr, "late", "{}"), 0);
  EXPECT_TRUE(callback_frames_->Ended(kLimit));
}

}  // namespace
}  // namespace lattix
