#include "channel/pipe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/frame.h"
#include "channel/frame_reader.h"
#include "loop_thread.h"
#include "platform/pipe.h"
#include "lattix_test/expected_value.h"
#include "lattix_test/needs_root.h"
#include "lattix_test/scoped_runtime_dir.h"
#include "lattix_test/wait_until.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lattix_test/forked_as_user.h"
#include "lattix_test/other_user.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#endif

namespace lattix {
namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::PipeConnection;

// What the server's handlers are given, as the test thread sees it.
struct Inbox {
  std::mutex mutex;
  std::vector<std::string> frames;
  int connected = 0;
  int gone = 0;

  PipeServer::Handlers Handlers() {
    return {[this](std::string_view body) { Record([&] { frames.emplace_back(body); }); },
            [this] { Record([&] { ++connected; }); }, [this] { Record([&] { ++gone; }); }};
  }
  template <typename Change>
  void Record(Change change) {
    std::lock_guard lock(mutex);
    change();
  }
  // True once the condition, read under the lock, holds within the limit.
  template <typename Condition>
  bool Reaches(Condition condition, std::chrono::milliseconds limit = 10s) {
    return testing::WaitUntil(
        [&] {
          std::lock_guard lock(mutex);
          return condition();
        },
        limit, 1ms);
  }
  std::vector<std::string> WaitFor(std::size_t count) {
    Reaches([&] { return frames.size() >= count; });
    std::lock_guard lock(mutex);
    return frames;
  }
};

// How a client's connect to the pipe fails; nothing when it connects.
std::optional<ErrorKind> ConnectFailure(const std::string &name) {
  return testing::FailureKind(PipeConnection::Connect(name, 0ms));
}

std::string FrameHeader(std::uint32_t size) {
  const auto bytes = EncodeLittleEndian32(size);
  return std::string(bytes.data(), bytes.size());
}

class PipeServerTest : public ::testing::Test {
 protected:
  // A server made on the loop; it goes on the loop too, before the loop does.
  void Make(const std::string &name, bool listen_again, std::uint32_t max_body = kMaxFrameBody) {
    loop_.Call([&] { server_ = std::make_unique<PipeServer>(loop_.executor(), name, listen_again, max_body); });
  }
  int Start() {
    return loop_.Call([&] { return server_->Start(inbox_.Handlers()); });
  }
  void TearDown() override {
    loop_.Call([&] { server_.reset(); });
  }

  testing::ScopedRuntimeDir runtime_dir_;
  testing::LoopThread loop_;
  Inbox inbox_;
  std::unique_ptr<PipeServer> server_;
};

TEST_F(PipeServerTest, HandsOnFramesUpToTheLimitAndDropsLargerOnesInStep) {
  Make("limits", false);
  ASSERT_EQ(Start(), kPipeStartOk);
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect("limits", 0ms));
  ASSERT_TRUE(client.IsOpen());

  std::string largest(kMaxFrameBody, 'a');
  largest.back() = 'z';
  const std::string sent[] = {"", largest, std::string(kMaxFrameBody + 1, 'b'), "abc", "next"};
  std::thread writer([&] {
    for (const std::string &body : sent) EXPECT_TRUE(client.WriteFrame(body));
  });
  const std::vector<std::string> expected = {"", largest, "abc", "next"};
  EXPECT_EQ(inbox_.WaitFor(expected.size()), expected);
  writer.join();
}

TEST_F(PipeServerTest, ModulePipeServesOneClientAndStaysClosedUntilStartedAgain) {
  Make("module", false);
  ASSERT_EQ(Start(), kPipeStartOk);
  {
    PipeConnection first = testing::ExpectValue(PipeConnection::Connect("module", 0ms));
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(inbox_.Reaches([&] { return inbox_.connected == 1; }));
    EXPECT_TRUE(ConnectFailure("module"));
  }
  ASSERT_TRUE(inbox_.Reaches([&] { return inbox_.gone == 1; }));
  EXPECT_FALSE(loop_.Call([&] { return server_->IsConnected(); }));
  EXPECT_TRUE(ConnectFailure("module"));

  loop_.Call([&] { server_->Stop(); });
  EXPECT_EQ(ConnectFailure("module"), ErrorKind::kNotFound);

  ASSERT_EQ(Start(), kPipeStartOk);
  PipeConnection again = testing::ExpectValue(PipeConnection::Connect("module", 0ms));
  ASSERT_TRUE(again.IsOpen());
  ASSERT_TRUE(again.WriteFrame("after restart"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"after restart"});
}

TEST_F(PipeServerTest, ListeningAgainServesClientsOneAfterAnotherAndDropsCutOffFrames) {
  Make("manager", true);
  ASSERT_EQ(Start(), kPipeStartOk);
  // Clients that go in the middle of a frame leave nothing behind for the next one.
  const std::string cut_off[] = {FrameHeader(50) + std::string(20, 'x'), FrameHeader(9).substr(0, 2)};
  for (const std::string &bytes : cut_off) {
    PipeConnection client = testing::ExpectValue(PipeConnection::Connect("manager", 5000ms));
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.WriteAll(bytes));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    PipeConnection client = testing::ExpectValue(PipeConnection::Connect("manager", 5000ms));
    ASSERT_TRUE(client.IsOpen()) << i;
    expected.push_back("-e/client" + std::to_string(i));
    ASSERT_TRUE(client.WriteFrame(expected.back()));
    ASSERT_EQ(inbox_.WaitFor(expected.size()), expected);
    EXPECT_EQ(ConnectFailure("manager"), ErrorKind::kBusy);  // one client at a time
  }
}

TEST_F(PipeServerTest, StopEndsTheClientsConnectionAndNoHandlerRunsAfterIt) {
  Make("reading", false);
  ASSERT_EQ(Start(), kPipeStartOk);
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect("reading", 0ms));
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(client.WriteAll(FrameHeader(100) + "only part"));
  ASSERT_TRUE(inbox_.Reaches([&] { return inbox_.connected == 1; }));

  // A frame that completes in the same turn as the stop is not handed on.
  loop_.Call([&] { server_->Stop(); });
  client.WriteAll(std::string(91, 'y') + FrameHeader(1) + "z");
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);  // the client sees the end of the stream
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(inbox_.mutex);
  EXPECT_TRUE(inbox_.frames.empty());
  EXPECT_EQ(inbox_.gone, 0);
}

TEST_F(PipeServerTest, GatheredWritesReachTheClientWholeAndInOrder) {
  Make("request", false);
  ASSERT_EQ(Start(), kPipeStartOk);
  EXPECT_FALSE(loop_.Call([&] { return server_->IsConnected(); }));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect("request", 0ms));
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(inbox_.Reaches([&] { return inbox_.connected == 1; }));

  // More than the pipe holds at once, so the write waits for the reader on the way.
  std::vector<std::string> frames;
  for (std::uint32_t i = 1; i <= 300; ++i) AppendModuleFrame(frames.emplace_back(), i, std::string(1000 + i * 37, 'a'));
  std::promise<bool> written;
  loop_.Call([&] {
    std::vector<boost::asio::const_buffer> buffers;
    for (const std::string &frame : frames) buffers.push_back(boost::asio::buffer(frame));
    server_->AsyncWrite(std::move(buffers), [&written](bool ok) { written.set_value(ok); });
  });
  FrameReader reader(kMaxFrameBody);
  for (std::uint32_t i = 1; i <= 300; ++i) {
    const auto body = ReadFrame(client, reader);
    ASSERT_TRUE(body) << i;
    const auto text = SplitModuleText(*body);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->connection_id, i);
    EXPECT_EQ(text->text, std::string(1000 + i * 37, 'a'));
  }
  EXPECT_TRUE(written.get_future().get());
}

TEST_F(PipeServerTest, StopMessageEndsTheClientsStreamWhileItsFramesStillArrive) {
  Make("stop", false);
  ASSERT_EQ(Start(), kPipeStartOk);
  EXPECT_FALSE(loop_.Call([&] { return server_->SendStop(); }));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect("stop", 0ms));
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(inbox_.Reaches([&] { return inbox_.connected == 1; }));
  ASSERT_TRUE(loop_.Call([&] { return server_->SendStop(); }));
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);
  ASSERT_TRUE(client.WriteFrame("last reply"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"last reply"});
}

TEST_F(PipeServerTest, StartReportsAPipeThatCannotBeCreated) {
  for (const std::string &name : {std::string("a/b"), std::string(300, 'k'), std::string()}) {
    Make(name, false);
    EXPECT_EQ(Start(), kPipeCannotCreate) << name;
  }
}

#ifndef _WIN32
// POSIX form: the pipes are sockets in the runtime dir (Windows: the pipe's access list).

namespace fs = std::filesystem;

// What the other user's client saw (its exit code).
enum IntruderResult : int {
  kIntruderCannotConnect = 10,
  kIntruderClosedOn = 11,   // the server closed the connection on it
  kIntruderServed = 12,     // the connection stayed open: the server kept it
};

// Another user's client of a pipe: connects to the socket, sends a frame of its own and waits
// up to 3 s for the server's answer or the end of the stream.
int IntrudeOn(const char *socket_path, const char *frame, std::size_t frame_size) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    return kIntruderCannotConnect;
  }
  (void)!send(fd, frame, frame_size, MSG_NOSIGNAL);
  timeval limit{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  const ssize_t got = recv(fd, &byte, 1, 0);
  return got == 0 || (got < 0 && errno == ECONNRESET) ? kIntruderClosedOn : kIntruderServed;
}

class PipeServerOtherUser : public PipeServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    other_ = lattix::testing::OtherUser::Find();
    if (!other_) LATTIX_SKIP_NEEDS_ROOT("to connect as another uid");
  }
  std::optional<lattix::testing::OtherUser> other_;
};

// The runtime dir (0700) keeps other users away from our pipes; behind it, the server itself
// turns away a client of another user (its peer uid) before it is seen: no connected handler, no
// frame, and the pipe is still there for our own client: the manager pipe, which listens again,
// and a module pipe, whose single client it would otherwise be.
TEST_P(PipeServerOtherUser, ClientOfAnotherUserIsTurnedAwayUnseen) {
  const std::string name = GetParam() ? "manager" : "module";
  Make(name, GetParam());
  ASSERT_EQ(Start(), kPipeStartOk);
  const std::string socket_path = (runtime_dir_.path() / ("lattix_" + name)).string();
  // The first wall taken away for this test: the other user can reach the socket.
  fs::permissions(runtime_dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(socket_path, fs::perms::all);

  const std::string frame = FrameHeader(8) + "-e/intru";
  auto intruder = lattix::testing::ForkedAsUser::Start(
      other_->uid(), [&] { return IntrudeOn(socket_path.c_str(), frame.data(), frame.size()); });
  ASSERT_TRUE(intruder.IsValid());
  EXPECT_EQ(intruder.Wait(10s), kIntruderClosedOn);
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(inbox_.mutex);
    EXPECT_EQ(inbox_.connected, 0);
    EXPECT_TRUE(inbox_.frames.empty());
  }
  EXPECT_FALSE(loop_.Call([&] { return server_->IsConnected(); }));

  // Our own client is served as if nothing had happened.
  PipeConnection own = testing::ExpectValue(PipeConnection::Connect(name, 5000ms));
  ASSERT_TRUE(own.IsOpen());
  ASSERT_TRUE(own.WriteFrame("own"));
  EXPECT_EQ(inbox_.WaitFor(1), std::vector<std::string>{"own"});
  std::lock_guard lock(inbox_.mutex);
  EXPECT_EQ(inbox_.connected, 1);
}

INSTANTIATE_TEST_SUITE_P(ManagerAndModulePipe, PipeServerOtherUser, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Manager" : "Module"); });

// A runtime dir that another user made first (LATTIX_RUNTIME_DIR named it, or it took the
// place of $XDG_RUNTIME_DIR/lattix or /tmp/lattix-<uid> before us) is refused: no pipe of ours
// is made in it, where that user could watch or replace it.
TEST_F(PipeServerTest, NoPipeInARuntimeDirThatAnotherUserMade) {
  const auto other = lattix::testing::OtherUser::Find();
  if (!other) LATTIX_SKIP_NEEDS_ROOT("to give a folder to another uid");
  lattix::testing::ScopedTempFolder base("lattix-planted");
  fs::create_directory(base / "named");
  fs::create_directory(base / "xdg");
  fs::create_directory(base / "xdg" / "lattix");
  ASSERT_TRUE(other->Own(base / "named"));
  ASSERT_TRUE(other->Own(base / "xdg" / "lattix"));
  // Open to all, as a folder made to catch our pipes would be.
  fs::permissions(base / "named", fs::perms::all);
  fs::permissions(base / "xdg" / "lattix", fs::perms::all);

  struct Case {
    std::optional<std::string> runtime_dir;
    std::optional<std::string> xdg;
    fs::path planted;
  };
  const Case cases[] = {{(base / "named").string(), std::nullopt, base / "named"},
                        {std::nullopt, (base / "xdg").string(), base / "xdg" / "lattix"}};
  for (const Case &c : cases) {
    const lattix::testing::ScopedEnvironment runtime_dir("LATTIX_RUNTIME_DIR", c.runtime_dir);
    const lattix::testing::ScopedEnvironment xdg("XDG_RUNTIME_DIR", c.xdg);
    for (const bool listen_again : {true, false}) {
      Make("manager", listen_again);
      EXPECT_EQ(Start(), kPipeCannotCreate) << c.planted;
      loop_.Call([&] { server_.reset(); });
    }
    EXPECT_EQ(ConnectFailure("manager"), ErrorKind::kFailed) << c.planted;
    EXPECT_TRUE(fs::is_empty(c.planted)) << c.planted;
    // Left as that user made it: not taken over, not restricted.
    struct stat info {};
    ASSERT_EQ(lstat(c.planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, other->uid());
    EXPECT_EQ(info.st_mode & 0777, 0777U) << c.planted;
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace lattix
