#include "channel/pipe_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/frame.h"
#include "platform/pipe.h"
#include "scoped_runtime_dir.h"

namespace lattix {
namespace {

using namespace std::chrono_literals;
using platform::PipeConnection;
using platform::PipeOpenStatus;

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Collects what the handler is given.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> frames;
  bool every_body_terminated = true;

  static void Handle(void *context, const char *body, std::uint32_t size) {
    auto *inbox = static_cast<Inbox *>(context);
    std::lock_guard lock(inbox->mutex);
    inbox->frames.emplace_back(body, size);
    if (body[size] != '\0') inbox->every_body_terminated = false;
    inbox->arrived.notify_all();
  }

  std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, limit, [&] { return frames.size() >= count; });
    return frames;
  }

  std::size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

PipeConnection ConnectTo(const std::string &name, std::chrono::milliseconds busy_wait = 0ms,
                         PipeOpenStatus *status = nullptr) {
  return PipeConnection::Connect(name, busy_wait, status);
}

PipeOpenStatus OpenStatus(const std::string &name) {
  PipeOpenStatus status = PipeOpenStatus::kOk;
  PipeConnection connection = ConnectTo(name, 0ms, &status);
  return status;
}

std::string FrameHeader(std::uint32_t size) {
  auto bytes = EncodeConnectionId(size);  // the same little-endian layout
  return std::string(bytes.data(), bytes.size());
}

class PipeServerTest : public ::testing::Test {
 protected:
  testing::ScopedRuntimeDir runtime_dir_;
  Inbox inbox_;
};

TEST_F(PipeServerTest, HandsOnFramesUpToTheLimitAndDropsLargerOnesInStep) {
  PipeServer server("limits", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  PipeConnection client = ConnectTo("limits");
  ASSERT_TRUE(client.IsOpen());

  std::string largest(kMaxFrameBody, 'a');
  largest.back() = 'z';
  const std::string sent[] = {"", largest, std::string(kMaxFrameBody + 1, 'b'), "abc", "next"};
  for (const std::string &body : sent) ASSERT_TRUE(client.WriteFrame(body));

  const std::vector<std::string> expected = {"", largest, "abc", "next"};
  EXPECT_EQ(inbox_.WaitFor(expected.size()), expected);
  EXPECT_TRUE(inbox_.every_body_terminated);
}

TEST_F(PipeServerTest, ModulePipeServesOneClientAndStaysClosedUntilStartedAgain) {
  PipeServer server("module", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  {
    PipeConnection first = ConnectTo("module");
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(Eventually([&] { return server.IsConnected(); }));
    EXPECT_EQ(OpenStatus("module"), PipeOpenStatus::kBusy);
  }
  ASSERT_TRUE(Eventually([&] { return !server.IsConnected(); }));
  EXPECT_EQ(OpenStatus("module"), PipeOpenStatus::kBusy);

  server.Stop();
  EXPECT_EQ(OpenStatus("module"), PipeOpenStatus::kMissing);

  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  PipeConnection again = ConnectTo("module");
  ASSERT_TRUE(again.IsOpen());
  ASSERT_TRUE(again.WriteFrame("after restart"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"after restart"});
}

TEST_F(PipeServerTest, ListeningAgainServesClientsOneAfterAnother) {
  PipeServer server("manager", true);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    PipeConnection client = ConnectTo("manager", 5000ms);
    ASSERT_TRUE(client.IsOpen()) << i;
    ASSERT_TRUE(Eventually([&] { return server.IsConnected(); }));
    EXPECT_EQ(OpenStatus("manager"), PipeOpenStatus::kBusy);
    expected.push_back("-e/client" + std::to_string(i));
    ASSERT_TRUE(client.WriteFrame(expected.back()));
    ASSERT_EQ(inbox_.WaitFor(expected.size()), expected);
  }
}

TEST_F(PipeServerTest, ClientCutOffMidFrameIsDroppedAndTheNextClientIsServed) {
  PipeServer server("manager", true);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  const std::string truncated[] = {FrameHeader(50) + std::string(20, 'x'), FrameHeader(9).substr(0, 2)};
  for (const std::string &bytes : truncated) {
    PipeConnection client = ConnectTo("manager", 5000ms);
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.WriteAll(bytes));
  }
  PipeConnection last = ConnectTo("manager", 5000ms);
  ASSERT_TRUE(last.IsOpen());
  ASSERT_TRUE(last.WriteFrame("whole"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"whole"});
}

TEST_F(PipeServerTest, StopEndsAReadInProgress) {
  PipeServer server("reading", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  PipeConnection client = ConnectTo("reading");
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(client.WriteAll(FrameHeader(100) + "only part"));
  ASSERT_TRUE(Eventually([&] { return server.IsConnected(); }));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_FALSE(server.IsConnected());
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);  // the client sees the end of the stream
  EXPECT_EQ(inbox_.Count(), 0u);
}

// The caller of Stop holds a lock that the handler of a frame in flight waits for.
TEST_F(PipeServerTest, StopDoesNotWaitForAHandlerBlockedOnTheCallersLock) {
  struct Registry {
    std::mutex lock;
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
  } registry;
  auto handler = [](void *context, const char *, std::uint32_t) {
    auto *r = static_cast<Registry *>(context);
    ++r->entered;
    // Bounded, so that a deadlock shows up as a slow Stop instead of a hung test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (r->lock.try_lock()) {
        r->lock.unlock();
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    ++r->finished;
  };
  std::chrono::steady_clock::duration stop_took{};
  {
    PipeServer server("registry", false);
    ASSERT_EQ(server.Start(handler, &registry), kPipeStartOk);
    PipeConnection client = ConnectTo("registry");
    ASSERT_TRUE(client.IsOpen());

    std::atomic<bool> lock_taken{false};
    std::atomic<bool> handler_waiting{false};
    std::thread stopper([&] {
      std::lock_guard hold(registry.lock);
      lock_taken = true;
      while (!handler_waiting) std::this_thread::sleep_for(1ms);
      const auto started = std::chrono::steady_clock::now();
      server.Stop();
      stop_took = std::chrono::steady_clock::now() - started;
    });
    ASSERT_TRUE(Eventually([&] { return lock_taken.load(); }));
    ASSERT_TRUE(client.WriteFrame("reply in flight"));
    ASSERT_TRUE(Eventually([&] { return registry.entered.load() == 1; }));
    ASSERT_TRUE(client.WriteFrame("arrives after the stop began"));
    handler_waiting = true;
    stopper.join();
    EXPECT_LT(stop_took, 3s);
    EXPECT_FALSE(server.IsConnected());
  }  // destruction waits for the handler call that was in flight
  EXPECT_EQ(registry.finished.load(), 1);
  EXPECT_EQ(registry.entered.load(), 1);  // nothing was handed on after the stop
}

TEST_F(PipeServerTest, FramesOfManyClientWritersArriveWhole) {
  PipeServer server("many", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  PipeConnection client = ConnectTo("many");
  ASSERT_TRUE(client.IsOpen());

  constexpr int kWriters = 8;
  constexpr int kFramesEach = 150;
  auto body_of = [](int writer, int seq) {
    std::string text = std::to_string(writer) + ":" + std::to_string(seq) + ":";
    text.append(static_cast<std::size_t>((writer * 7919 + seq * 104729) % 20000),
                static_cast<char>('a' + writer));
    return text;
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int s = 0; s < kFramesEach; ++s) ASSERT_TRUE(client.WriteFrame(body_of(w, s)));
    });
  }
  for (std::thread &t : writers) t.join();

  std::vector<std::string> frames = inbox_.WaitFor(kWriters * kFramesEach);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWriters * kFramesEach));
  std::vector<int> next(kWriters, 0);
  for (const std::string &frame : frames) {
    int writer = std::stoi(frame);
    ASSERT_GE(writer, 0);
    ASSERT_LT(writer, kWriters);
    EXPECT_EQ(frame, body_of(writer, next[writer])) << "frame mixed with another";
    ++next[writer];
  }
}

TEST_F(PipeServerTest, ServerWritesReachTheClientWholeWithTheirConnectionId) {
  PipeServer server("request", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  EXPECT_EQ(server.WriteFrame(1, "nobody yet"), 0u);
  PipeConnection client = ConnectTo("request");
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(Eventually([&] { return server.IsConnected(); }));

  constexpr int kWriters = 6;
  constexpr int kFramesEach = 100;
  std::vector<std::thread> writers;
  for (int w = 1; w <= kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int s = 0; s < kFramesEach; ++s) {
        std::string text(static_cast<std::size_t>(1000 + s * 37), static_cast<char>('A' + w));
        EXPECT_EQ(server.WriteFrame(static_cast<std::uint32_t>(w * 0x01010101u), text),
                  text.size() + 8);
      }
    });
  }
  for (int i = 0; i < kWriters * kFramesEach; ++i) {
    char header[4];
    ASSERT_EQ(client.ReadFull(header, 4), 4u);
    std::string body(ReadLittleEndian32(header), '\0');
    ASSERT_EQ(client.ReadFull(body.data(), body.size()), body.size());
    ASSERT_GE(body.size(), 4u);
    std::uint32_t id = DecodeConnectionId(body.data());
    int writer = static_cast<int>(id & 0xff);
    ASSERT_EQ(id, static_cast<std::uint32_t>(writer) * 0x01010101u);
    EXPECT_EQ(body.find_first_not_of(static_cast<char>('A' + writer), 4), std::string::npos);
  }
  for (std::thread &t : writers) t.join();
}

TEST_F(PipeServerTest, StopMessageEndsTheClientsStreamWhileItsRepliesStillArrive) {
  PipeServer server("stop", false);
  ASSERT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeStartOk);
  EXPECT_FALSE(server.SendStop());
  PipeConnection client = ConnectTo("stop");
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(Eventually([&] { return server.IsConnected(); }));
  ASSERT_TRUE(server.SendStop());
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);
  ASSERT_TRUE(client.WriteFrame("last reply"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"last reply"});
}

TEST_F(PipeServerTest, StartReportsAPipeThatCannotBeCreated) {
  for (const std::string &name : {std::string("a/b"), std::string(300, 'k'), std::string()}) {
    PipeServer server(name, false);
    EXPECT_EQ(server.Start(&Inbox::Handle, &inbox_), kPipeCannotCreate) << name;
  }
}

}  // namespace
}  // namespace lattix
