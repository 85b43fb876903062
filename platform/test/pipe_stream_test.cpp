/*
 * Drives the asynchronous pipe listener and its streams from a single thread, against blocking
 * clients. A test listens, queues an accept, connects a client and then runs the loop in short
 * slices until the handler has stored the stream in accepted_. Nothing on the loop advances
 * between those slices.
 */
#include "platform/pipe_stream.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_runtime_dir.h"

namespace lattix::platform {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// How a client's connect to the pipe fails; nothing when it connects.
std::optional<ErrorKind> ConnectFailure(std::string_view name) {
  // With no time to wait, a busy pipe is reported at once.
  return testing::FailureKind(PipeConnection::Connect(name, 0ms));
}

// A listener on a loop that the test runs in steps, with the client accepted last.
class PipeStreamTest : public ::testing::Test {
 protected:
  void Listen(std::string_view name) {
    Expected<std::unique_ptr<AsyncPipeListener>> listener =
        AsyncPipeListener::Listen(io_.get_executor(), name);
    ASSERT_TRUE(listener) << listener.error().what;
    listener_ = std::move(*listener);
  }
  void AcceptNext() {
    // Cleared first, or RunUntilAccepted would take the previous client for the new one.
    accepted_.reset();
    listener_->AsyncAccept([this](PipeStream client) { accepted_.emplace(std::move(client)); });
  }
  // Runs the loop until the accept handler has run, within limit.
  bool RunUntilAccepted(std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!accepted_ && std::chrono::steady_clock::now() < deadline) {
      // A loop that ran out of work stays stopped, and run_for would return at once without
      // restart.
      io_.restart();
      io_.run_for(10ms);
    }
    return accepted_.has_value();
  }

  testing::ScopedRuntimeDir runtime_dir_;
  // Declared before the listener and the stream, so it is destroyed after them.
  net::io_context io_;
  std::unique_ptr<AsyncPipeListener> listener_;
  std::optional<PipeStream> accepted_;
};

TEST_F(PipeStreamTest, AcceptsOneClientAtATimeAndListensAgainOnTheNextAccept) {
  Listen("async");
  AcceptNext();
  PipeConnection first = testing::ExpectValue(PipeConnection::Connect("async", 2000ms));
  ASSERT_TRUE(first.IsOpen());
  ASSERT_TRUE(RunUntilAccepted());
  ASSERT_TRUE(accepted_->is_open());
  // No new accept has been queued, so the name exists but takes no second client.
  EXPECT_EQ(ConnectFailure("async"), ErrorKind::kBusy);

  // Bytes both ways on the loop's stream.
  ASSERT_TRUE(first.WriteFrame("hi"));
  // Four bytes of little-endian length, here 2, then the two bytes of "hi".
  char frame[6];
  boost::system::error_code ec;
  net::read(*accepted_, net::buffer(frame), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(std::string(frame, 6), std::string("\x02\0\0\0hi", 6));

  // Moved out so that the reset in AcceptNext does not destroy the first client's stream; the
  // second is accepted while the first is still open.
  PipeStream served = std::move(*accepted_);
  AcceptNext();
  PipeConnection second = testing::ExpectValue(PipeConnection::Connect("async", 2000ms));
  ASSERT_TRUE(second.IsOpen());
  ASSERT_TRUE(RunUntilAccepted());
  EXPECT_TRUE(accepted_->is_open());
}

TEST_F(PipeStreamTest, EndOfStreamFollowsWhatWasWrittenAndTheClientCanStillWrite) {
  Listen("eos");
  AcceptNext();
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect("eos", 2000ms));
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(RunUntilAccepted());

  boost::system::error_code ec;
  net::write(*accepted_, net::buffer(std::string("abc")), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(SendEndOfStream(*accepted_));
  // Lets work left on the loop run now, since the blocking read below would hold up this thread.
  io_.restart();
  io_.run_for(50ms);

  char bytes[8];
  // Eight bytes are asked for and three come back: the short count is how the end shows.
  EXPECT_EQ(client.ReadFull(bytes, sizeof bytes), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(client.ReadSome(bytes, 1), 0u);  // the end stays the end

  ASSERT_TRUE(client.WriteAll("after"));
  char after[5];
  net::read(*accepted_, net::buffer(after), ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(std::string(after, 5), "after");
}

TEST_F(PipeStreamTest, ClosingEndsAPendingAcceptAndRemovesTheName) {
  Listen("closing");
  AcceptNext();
  // Gets the accept under way before Close, so that a pending one is tested.
  io_.run_for(20ms);
  listener_->Close();
  // The handler still runs after Close, but with a stream that is not open.
  ASSERT_TRUE(RunUntilAccepted());
  EXPECT_FALSE(accepted_->is_open());
  EXPECT_EQ(ConnectFailure("closing"), ErrorKind::kNotFound);

  // Closed for good: a later accept is answered with no client.
  AcceptNext();
  ASSERT_TRUE(RunUntilAccepted());
  EXPECT_FALSE(accepted_->is_open());
}

}  // namespace
}  // namespace lattix::platform
