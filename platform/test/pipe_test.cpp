#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private folder for the test; LATTIX_RUNTIME_DIR points into it until the test ends.
class PipeTest : public ::testing::Test {
 protected:
  void UseRuntimeDir(const fs::path &dir) {
    ASSERT_TRUE(SetEnvironmentValue("LATTIX_RUNTIME_DIR", dir.string().c_str()));
  }

  // Windows pipe names are machine-wide, and the tests run side by side in processes of their
  // own: there each test's names are its own. (POSIX keeps them in the test's runtime dir.)
  std::string Pipe(std::string_view base) const {
#ifdef _WIN32
    return std::string(base) + "." + folder_.path().filename().string();
#else
    return std::string(base);
#endif
  }

  testing::ScopedTempFolder folder_{"lattix-pipe-test"};
  const fs::path &base_ = folder_.path();
  testing::ScopedEnvironment runtime_dir_{"LATTIX_RUNTIME_DIR", (base_ / "run").string()};
};

TEST_F(PipeTest, RuntimeDirIsCreatedPrivate) {
  Expected<std::string> dir = RuntimeDir();
  ASSERT_TRUE(dir) << dir.error().what;
  EXPECT_EQ(*dir, (base_ / "run").string());
  EXPECT_TRUE(fs::is_directory(*dir));
#ifndef _WIN32
  // POSIX form: the mode bits (Windows keeps its folder private with an access list).
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directory(base_ / "open");
  fs::permissions(base_ / "open", fs::perms::all);
  UseRuntimeDir(base_ / "open");
  ASSERT_TRUE(RuntimeDir());
  EXPECT_EQ(fs::status(base_ / "open").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST_F(PipeTest, RuntimeDirRefusesWhatIsNotARealDirectory) {
  std::ofstream(base_ / "file") << "x";
  std::vector<std::string> names = {"file"};
#ifndef _WIN32
  fs::create_directory(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", base_ / "link");
  names.push_back("link");
#endif
  for (const std::string &name : names) {
    UseRuntimeDir(base_ / name);
    const Expected<std::string> refused = RuntimeDir();
    ASSERT_FALSE(refused) << name;
    EXPECT_NE(refused.error().what.find(name), std::string::npos) << refused.error().what;
#ifndef _WIN32
    // POSIX form: the pipes live in the runtime dir (Windows pipes are named by the system).
    const Expected<PipeListener> listener = PipeListener::Listen(Pipe("p"));
    ASSERT_EQ(testing::FailureKind(listener), ErrorKind::kFailed) << name;
    EXPECT_EQ(listener.error().what, refused.error().what);  // the runtime dir's own failure
#endif
  }
}

TEST_F(PipeTest, ConnectTellsMissingFromBusyAndWaitsForABusyPipe) {
  // No waiting for a pipe that does not exist.
  EXPECT_EQ(testing::FailureKind(PipeConnection::Connect("absent", 1000ms)), ErrorKind::kNotFound);

  PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  ASSERT_TRUE(listener.IsListening());
  PipeConnection first = testing::ExpectValue(PipeConnection::Connect(Pipe("p"), 0ms));
  ASSERT_TRUE(first.IsOpen());
  PipeConnection served = testing::ExpectValue(listener.Accept());
  ASSERT_TRUE(served.IsOpen());
  EXPECT_EQ(testing::FailureKind(PipeConnection::Connect(Pipe("p"), 0ms)), ErrorKind::kBusy);

  // A client waiting on the busy pipe gets in once the server listens again.
  std::thread again([&] {
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(listener.ListenAgain());
  });
  const Expected<PipeConnection> second = PipeConnection::Connect(Pipe("p"), 5000ms);
  again.join();
  EXPECT_EQ(testing::FailureKind(second), std::nullopt);
}

TEST_F(PipeTest, NamesThatLeaveTheRuntimeDirAreRefused) {
  std::vector<std::string> names = {std::string("../x"), std::string("a/b"), std::string("a\0b", 3), std::string(),
                                    std::string(300, 'n')};
#ifdef _WIN32
  names.push_back("a\\b");  // a separator there (on POSIX an ordinary character)
#endif
  for (const std::string &name : names) {
    EXPECT_EQ(testing::FailureKind(PipeListener::Listen(name)), ErrorKind::kFailed);
    EXPECT_EQ(testing::FailureKind(PipeConnection::Connect(name, 0ms)), ErrorKind::kFailed);
  }
#ifndef _WIN32
  EXPECT_TRUE(fs::is_empty(base_ / "run"));
#endif
}

TEST_F(PipeTest, ANameIsServedByOneListenerAndFreeOnceItHasGone) {
  {
    PipeListener first = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
    ASSERT_TRUE(first.IsListening());
    EXPECT_EQ(testing::FailureKind(PipeListener::Listen(Pipe("p"))), ErrorKind::kBusy);
  }
  EXPECT_EQ(testing::FailureKind(PipeConnection::Connect(Pipe("p"), 0ms)), ErrorKind::kNotFound);
  PipeListener second = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  EXPECT_TRUE(second.IsListening());
  EXPECT_TRUE(PipeConnection::Connect(Pipe("p"), 0ms));
}

#ifndef _WIN32
// POSIX form: a socket file outlives the process that bound it (Windows pipes go with theirs).
TEST_F(PipeTest, ListenReplacesAStaleNameButNotALiveOne) {
  {
    PipeListener old = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
    ASSERT_TRUE(old.IsListening());
    EXPECT_EQ(testing::FailureKind(PipeListener::Listen(Pipe("p"))), ErrorKind::kBusy);
    // Leave a socket file nobody serves, as a process that ended would.
    fs::rename(base_ / "run" / "lattix_p", base_ / "run" / "lattix_keep");
  }
  fs::rename(base_ / "run" / "lattix_keep", base_ / "run" / "lattix_p");
  PipeListener fresh = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  EXPECT_TRUE(fresh.IsListening());
  EXPECT_TRUE(PipeConnection::Connect(Pipe("p"), 0ms));
}
#endif

TEST_F(PipeTest, ListenerRemovesItsNameAndInterruptEndsAccept) {
  {
    PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("gone")));
    ASSERT_TRUE(listener.IsListening());
#ifndef _WIN32
    ASSERT_TRUE(fs::exists(base_ / "run" / "lattix_gone"));
#endif
    std::thread waker([&] {
      std::this_thread::sleep_for(100ms);
      listener.Interrupt();
    });
    EXPECT_EQ(testing::FailureKind(listener.Accept()), ErrorKind::kFailed);
    waker.join();
  }
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(base_ / "run" / "lattix_gone"));
#endif
  EXPECT_EQ(testing::FailureKind(PipeConnection::Connect(Pipe("gone"), 0ms)), ErrorKind::kNotFound);
}

TEST_F(PipeTest, FramesAreLittleEndianAndHalfCloseEndsOnlyOneDirection) {
  PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect(Pipe("p"), 0ms));
  PipeConnection server = testing::ExpectValue(listener.Accept());
  ASSERT_TRUE(server.IsOpen());

  ASSERT_TRUE(client.WriteFrame("ab", "cde"));
  char bytes[9];
  ASSERT_EQ(server.ReadFull(bytes, sizeof bytes), sizeof bytes);
  EXPECT_EQ(std::string(bytes, 9), std::string("\x05\0\0\0abcde", 9));

  ASSERT_TRUE(server.CloseWrite());
  EXPECT_EQ(client.ReadFull(bytes, 1), 0u);
  ASSERT_TRUE(client.WriteAll("xy"));
  EXPECT_EQ(server.ReadFull(bytes, 2), 2u);

  client.Shutdown();
  EXPECT_EQ(testing::FailureKind(client.WriteFrame("after shutdown")), ErrorKind::kFailed);
}

// Frames larger than the pipe's buffers arrive whole while other frames are written from a second
// thread; a write of no bytes is nothing, not the end of the stream.
TEST_F(PipeTest, LargeAndEmptyWritesKeepTheStreamInStep) {
  PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect(Pipe("p"), 0ms));
  PipeConnection server = testing::ExpectValue(listener.Accept());
  ASSERT_TRUE(server.IsOpen());

  const std::string large(300000, 'l');
  std::thread large_writer([&] {
    EXPECT_TRUE(client.WriteAll(""));
    EXPECT_TRUE(client.WriteFrame(large));
  });
  std::thread small_writer([&] { EXPECT_TRUE(client.WriteFrame("small")); });
  std::string received(2 * kFrameHeaderSize + large.size() + 5, '\0');
  EXPECT_EQ(server.ReadFull(received.data(), received.size()), received.size());
  large_writer.join();
  small_writer.join();
  // Either order, each frame whole.
  const std::string small_frame = std::string("\x05\0\0\0small", 9);
  const std::string large_frame = std::string("\xe0\x93\x04\0", 4) + large;
  EXPECT_TRUE(received == small_frame + large_frame || received == large_frame + small_frame);
}

// Shutdown from another thread ends a read blocked there, and the peer reads the end too.
TEST_F(PipeTest, ShutdownEndsABlockedReadAndThePeersStream) {
  PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect(Pipe("p"), 0ms));
  PipeConnection server = testing::ExpectValue(listener.Accept());
  ASSERT_TRUE(server.IsOpen());

  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    server.Shutdown();
  });
  char byte = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server.ReadSome(&byte, 1), 0u);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(client.ReadSome(&byte, 1), 0u);
  EXPECT_FALSE(server.WriteAll("x"));
}

#ifndef _WIN32
// Spawns a POSIX program (sleep); the pipes of the Windows form are never inheritable.
TEST_F(PipeTest, ChildProcessesDoNotHoldOurPipesOpen) {
  PipeListener listener = testing::ExpectValue(PipeListener::Listen(Pipe("p")));
  PipeConnection client = testing::ExpectValue(PipeConnection::Connect(Pipe("p"), 0ms));
  PipeConnection server = testing::ExpectValue(listener.Accept());
  ASSERT_TRUE(server.IsOpen());
  Expected<ChildProcess> child = ChildProcess::Spawn({"sleep", "5"});
  ASSERT_TRUE(child) << child.error().what;

  server = PipeConnection();  // closing our end must end the client's stream at once
  const auto started = std::chrono::steady_clock::now();
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  child->Terminate();
  EXPECT_TRUE(child->WaitFor(5s));
}
#endif

}  // namespace
}  // namespace lattix::platform
