// LattixService -c/<key> and -e/<key>, started as the service would start them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "channel/frame.h"
#include "channel/pipe_server.h"
#include "lattix_test/expected_value.h"
#include "lattix_test/frame_client.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_runtime_dir.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "platform/pipe.h"
#include "platform/process.h"

namespace lattix {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::PipeConnection;
using platform::PipeListener;
using testing::FrameClient;
using testing::ModuleFrame;

constexpr auto kLimit = 20s;

// Runs action once if not dismissed within the limit, so no read of the test can hang.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> action)
      : thread_([this, limit, action = std::move(action)] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, limit, [this] { return dismissed_; })) action();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      dismissed_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool dismissed_ = false;
  std::thread thread_;
};

platform::Expected<PipeConnection> AcceptWithin(PipeListener &listener,
                                                std::chrono::milliseconds limit) {
  Watchdog watchdog(limit, [&listener] { listener.Interrupt(); });
  return listener.Accept();
}

ChildProcess StartService(const std::string &argument) {
  return testing::ExpectValue(ChildProcess::Spawn({LATTIX_SERVICE_PROGRAM, argument}));
}

std::optional<int> ExitCodeWithin(ChildProcess &child, std::chrono::milliseconds limit) {
  if (!child.WaitFor(limit)) {
    child.Terminate();
    child.WaitFor(limit);
    return std::nullopt;
  }
  return child.ExitCode();
}

// Four little-endian bytes: a length field or a connection id.
std::string Bytes(std::uint32_t value) {
  const auto bytes = EncodeLittleEndian32(value);
  return std::string(bytes.data(), bytes.size());
}

// Spelled out here rather than taken from the shared frame writer, so that the test holds the
// program to the wire format itself.
std::string RequestFrame(std::uint32_t connection_id, std::string_view text) {
  return Bytes(static_cast<std::uint32_t>(text.size() + 4)) + Bytes(connection_id) +
         std::string(text);
}

class ModuleHostProgram : public ::testing::Test {
 protected:
  ~ModuleHostProgram() override {
    replies_.reset();
    if (host_.IsValid() && host_.IsRunning()) {
      host_.Terminate();
      host_.WaitFor(kLimit);
    }
  }

  // Creates both pipes of the key, starts the host and accepts it on both.
  void StartHost(const std::string &key) {
    request_listener_ = testing::ExpectValue(PipeListener::Listen(key));
    callback_listener_ = testing::ExpectValue(PipeListener::Listen(key + "_callback"));
    ASSERT_TRUE(request_listener_.IsListening());
    ASSERT_TRUE(callback_listener_.IsListening());
    host_ = StartService("-c/" + key);
    ASSERT_TRUE(host_.IsValid());
    request_ = testing::ExpectValue(AcceptWithin(request_listener_, kLimit));
    callbacks_ = testing::ExpectValue(AcceptWithin(callback_listener_, kLimit));
    ASSERT_TRUE(request_.IsOpen());
    ASSERT_TRUE(callbacks_.IsOpen());
  }

  // The next reply frame; nothing when the stream ended or the limit passed. Replies are read
  // from the first call on; until then the test may replace the request pipe.
  std::optional<ModuleFrame> ReadReply() {
    if (!replies_) replies_.emplace(request_, kMaxFrameBody);
    return replies_->Next(kLimit);
  }

  testing::ScopedRuntimeDir runtime_dir_;
  // The host must find nothing of the user's own configuration.
  testing::ScopedTestHives hives_;
  PipeListener request_listener_;
  PipeListener callback_listener_;
  ChildProcess host_;
  PipeConnection request_;
  PipeConnection callbacks_;
  std::optional<FrameClient> replies_;
};

TEST_F(ModuleHostProgram, AnswersAnEchoByteForByteWithTheRequestsConnectionId) {
  ASSERT_NO_FATAL_FAILURE(StartHost("talvora.mirelle"));
  struct Case {
    std::uint32_t connection_id;
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {0xA1B2C3D4u,
       R"({"cmd":"native","id":"7","tabid":"t1","module":"dex","origin":"https://a.example","callback":"cb1","echo":true})",
       R"({"response": {"id": "7", "tabid":"t1", "status":"TRUE", "reply":{"reply":{"status":"0", "reply":{"cmd":"native","id":"7","tabid":"t1","module":"dex","origin":"https://a.example","callback":"cb1","echo":true}}}, "callback": "cb1"}})"},
      // A number is no id: the echo carries an empty one.
      {1, R"({"cmd":"setcallback","id":5,"echo":true})",
       R"({"response": {"id": "", "tabid":"", "status":"TRUE", "reply":{"reply":{"status":"0", "reply":{"cmd":"setcallback","id":5,"echo":true}}}, "callback": ""}})"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(request_.WriteAll(RequestFrame(c.connection_id, c.request)));
    const std::optional<ModuleFrame> reply = ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->connection_id, c.connection_id);
    EXPECT_EQ(reply->text, c.reply);
  }
}

TEST_F(ModuleHostProgram, SkipsFramesItCannotAnswerAndAnswersTheNext) {
  ASSERT_NO_FATAL_FAILURE(StartHost("talvora.mirelle"));
  const std::string echo = R"({"cmd":"native","id":"9","echo":true})";
  const std::string unanswered[] = {
      Bytes(0),                              // N = 0
      Bytes(1) + "x",                        // too short for a connection id
      Bytes(3) + "xyz",
      RequestFrame(2, "not json at all"),
      RequestFrame(3, R"({"cmd":"echo","echo":true})"),
      RequestFrame(4, R"({"init":"other","cmd":"native","echo":true})"),
  };
  for (const std::string &frame : unanswered) ASSERT_TRUE(request_.WriteAll(frame));
  ASSERT_TRUE(request_.WriteAll(RequestFrame(77, echo)));
  // Replies keep the order of requests, so the first one must be the echo's.
  const std::optional<ModuleFrame> reply = ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->connection_id, 77u);
  EXPECT_NE(reply->text.find(R"("id": "9")"), std::string::npos) << reply->text;
}

TEST_F(ModuleHostProgram, StopMessageEndsTheHostWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(StartHost("talvora.mirelle"));
  ASSERT_TRUE(request_.CloseWrite());
  EXPECT_EQ(ExitCodeWithin(host_, kLimit), 0);
  char byte;
  EXPECT_EQ(callbacks_.ReadFull(&byte, 1), 0u);  // both pipes closed
}

TEST_F(ModuleHostProgram, BrokenStreamsEndTheHostCleanly) {
  struct Case {
    const char *what;
    std::string bytes;
    bool disconnect;  // drop the whole connection instead of half-closing
  };
  const Case cases[] = {
      {"part of a length field", Bytes(40).substr(0, 2), false},
      {"body cut short", Bytes(100) + Bytes(5) + "only a part", false},
      {"length far beyond what follows", Bytes(0xFFFFFFF0u) + Bytes(5) + "{}", false},
      {"service gone mid-frame", Bytes(64) + Bytes(5) + "{\"cmd\"", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartHost("talvora.mirelle"));
    ASSERT_TRUE(request_.WriteAll(c.bytes));
    if (c.disconnect) {
      request_ = PipeConnection();
      callbacks_ = PipeConnection();
    } else {
      ASSERT_TRUE(request_.CloseWrite());
    }
    EXPECT_EQ(ExitCodeWithin(host_, kLimit), 0);
    // A Windows pipe name lives as long as any of its ends.
    request_ = PipeConnection();
    callbacks_ = PipeConnection();
    request_listener_ = PipeListener();
    callback_listener_ = PipeListener();
  }
}

TEST_F(ModuleHostProgram, WaitsForABusyPipe) {
  request_listener_ = testing::ExpectValue(PipeListener::Listen("talvora.mirelle"));
  callback_listener_ = testing::ExpectValue(PipeListener::Listen("talvora.mirelle_callback"));
  PipeConnection earlier = testing::ExpectValue(PipeConnection::Connect("talvora.mirelle", 0ms));
  const PipeConnection served = testing::ExpectValue(AcceptWithin(request_listener_, kLimit));
  ASSERT_TRUE(served.IsOpen());  // the pipe is busy while it is served
  host_ = StartService("-c/talvora.mirelle");
  ASSERT_TRUE(host_.IsValid());
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(host_.IsRunning());
  ASSERT_TRUE(request_listener_.ListenAgain());
  request_ = testing::ExpectValue(AcceptWithin(request_listener_, kLimit));
  callbacks_ = testing::ExpectValue(AcceptWithin(callback_listener_, kLimit));
  ASSERT_TRUE(request_.IsOpen());
  ASSERT_TRUE(callbacks_.IsOpen());
  ASSERT_TRUE(request_.CloseWrite());
  EXPECT_EQ(ExitCodeWithin(host_, kLimit), 0);
}

// Exit code -1 as the system reports it.
#ifdef _WIN32
constexpr int kExitMinusOne = -1;
#else
constexpr int kExitMinusOne = 255;
#endif

TEST_F(ModuleHostProgram, KeyWithoutPointEndsWithMinusOneAfterOpeningThePipes) {
  ASSERT_NO_FATAL_FAILURE(StartHost("nopoint"));
  EXPECT_EQ(ExitCodeWithin(host_, kLimit), kExitMinusOne);
}

TEST_F(ModuleHostProgram, MissingPipesEndWithMinusOne) {
  ChildProcess host = StartService("-c/talvora.mirelle");
  ASSERT_TRUE(host.IsValid());
  EXPECT_EQ(ExitCodeWithin(host, kLimit), kExitMinusOne);
}

class EndModuleClient : public ::testing::Test {
 protected:
  testing::ScopedRuntimeDir runtime_dir_;
};

TEST_F(EndModuleClient, WritesItsArgumentAsOneFrameToTheManagerPipe) {
  PipeListener manager = testing::ExpectValue(PipeListener::Listen("manager"));
  ASSERT_TRUE(manager.IsListening());
  const std::string argument = "-e/" + std::string(253, 'k') + ".abc";  // exactly 260
  ASSERT_EQ(argument.size(), 260u);
  ChildProcess client = StartService(argument);
  PipeConnection served = testing::ExpectValue(AcceptWithin(manager, kLimit));
  ASSERT_TRUE(served.IsOpen());
  EXPECT_EQ(ExitCodeWithin(client, kLimit), 0);
  std::string frame(4 + argument.size() + 1, '\0');
  Watchdog watchdog(kLimit, [&served] { served.Shutdown(); });
  // Exactly one frame, then the end of the stream.
  EXPECT_EQ(served.ReadFull(frame.data(), frame.size()), frame.size() - 1);
  frame.pop_back();
  EXPECT_EQ(frame, Bytes(260) + argument);
}

TEST_F(EndModuleClient, EndsWithOneWhenThePipeCannotBeOpenedOrTheArgumentIsTooLong) {
  ChildProcess no_service = StartService("-e/talvora.mirelle");
  EXPECT_EQ(ExitCodeWithin(no_service, kLimit), 1);

  PipeListener manager = testing::ExpectValue(PipeListener::Listen("manager"));
  ChildProcess too_long = StartService("-e/" + std::string(258, 'k'));
  EXPECT_EQ(ExitCodeWithin(too_long, kLimit), 1);
  ChildProcess host_too_long = StartService("-c/" + std::string(258, 'k'));
  EXPECT_EQ(ExitCodeWithin(host_too_long, kLimit), 1);
  // The too long argument never opened the pipe.
  EXPECT_FALSE(AcceptWithin(manager, 300ms));

  // Busy: another client is being served. No waiting for it.
  manager = PipeListener();
  manager = testing::ExpectValue(PipeListener::Listen("manager"));
  PipeConnection other = testing::ExpectValue(PipeConnection::Connect("manager", 0ms));
  ASSERT_TRUE(AcceptWithin(manager, kLimit));
  const auto started = std::chrono::steady_clock::now();
  ChildProcess busy = StartService("-e/talvora.mirelle");
  EXPECT_EQ(ExitCodeWithin(busy, kLimit), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

}  // namespace
}  // namespace lattix
