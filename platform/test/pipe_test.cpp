#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
    ASSERT_TRUE(SetEnvironmentValue("LATTIX_RUNTIME_DIR", dir.c_str()));
  }

  testing::ScopedTempFolder folder_{"lattix-pipe-test"};
  const fs::path &base_ = folder_.path();
  testing::ScopedEnvironment runtime_dir_{"LATTIX_RUNTIME_DIR", (base_ / "run").string()};
};

TEST_F(PipeTest, RuntimeDirIsCreatedPrivate) {
  std::optional<std::string> dir = RuntimeDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, (base_ / "run").string());
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directory(base_ / "open");
  fs::permissions(base_ / "open", fs::perms::all);
  UseRuntimeDir(base_ / "open");
  ASSERT_TRUE(RuntimeDir());
  EXPECT_EQ(fs::status(base_ / "open").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PipeTest, RuntimeDirRefusesWhatIsNotARealDirectory) {
  fs::create_directory(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", base_ / "link");
  std::ofstream(base_ / "file") << "x";
  for (const char *name : {"link", "file"}) {
    UseRuntimeDir(base_ / name);
    Error error;
    EXPECT_FALSE(RuntimeDir(&error)) << name;
    PipeOpenStatus status = PipeOpenStatus::kOk;
    EXPECT_FALSE(PipeListener::Listen("p", &status).IsListening()) << name;
    EXPECT_EQ(status, PipeOpenStatus::kFailed);
  }
}

TEST_F(PipeTest, ConnectTellsMissingFromBusyAndWaitsForABusyPipe) {
  PipeOpenStatus status = PipeOpenStatus::kOk;
  EXPECT_FALSE(PipeConnection::Connect("absent", 1000ms, &status).IsOpen());
  EXPECT_EQ(status, PipeOpenStatus::kMissing);  // no waiting for a pipe that does not exist

  PipeListener listener = PipeListener::Listen("p");
  ASSERT_TRUE(listener.IsListening());
  PipeConnection first = PipeConnection::Connect("p", 0ms);
  ASSERT_TRUE(first.IsOpen());
  PipeConnection served = listener.Accept();
  ASSERT_TRUE(served.IsOpen());
  EXPECT_FALSE(PipeConnection::Connect("p", 0ms, &status).IsOpen());
  EXPECT_EQ(status, PipeOpenStatus::kBusy);

  // A client waiting on the busy pipe gets in once the server listens again.
  std::thread again([&] {
    std::this_thread::sleep_for(200ms);
    listener.ListenAgain();
  });
  PipeConnection second = PipeConnection::Connect("p", 5000ms, &status);
  again.join();
  EXPECT_TRUE(second.IsOpen());
  EXPECT_EQ(status, PipeOpenStatus::kOk);
}

TEST_F(PipeTest, NamesThatLeaveTheRuntimeDirAreRefused) {
  for (const std::string &name : {std::string("../x"), std::string("a/b"), std::string("a\0b", 3),
                                  std::string(), std::string(200, 'n')}) {
    PipeOpenStatus status = PipeOpenStatus::kOk;
    EXPECT_FALSE(PipeListener::Listen(name, &status).IsListening());
    EXPECT_EQ(status, PipeOpenStatus::kFailed);
    EXPECT_FALSE(PipeConnection::Connect(name, 0ms, &status).IsOpen());
  }
  EXPECT_TRUE(fs::is_empty(base_ / "run"));
}

TEST_F(PipeTest, ListenReplacesAStaleNameButNotALiveOne) {
  {
    PipeListener old = PipeListener::Listen("p");
    ASSERT_TRUE(old.IsListening());
    EXPECT_FALSE(PipeListener::Listen("p").IsListening());
    // Leave a socket file nobody serves, as a process that ended would.
    fs::rename(base_ / "run" / "lattix_p", base_ / "run" / "lattix_keep");
  }
  fs::rename(base_ / "run" / "lattix_keep", base_ / "run" / "lattix_p");
  PipeListener fresh = PipeListener::Listen("p");
  EXPECT_TRUE(fresh.IsListening());
  EXPECT_TRUE(PipeConnection::Connect("p", 0ms).IsOpen());
}

TEST_F(PipeTest, ListenerRemovesItsNameAndInterruptEndsAccept) {
  {
    PipeListener listener = PipeListener::Listen("gone");
    ASSERT_TRUE(fs::exists(base_ / "run" / "lattix_gone"));
    std::thread waker([&] {
      std::this_thread::sleep_for(100ms);
      listener.Interrupt();
    });
    EXPECT_FALSE(listener.Accept().IsOpen());
    waker.join();
  }
  EXPECT_FALSE(fs::exists(base_ / "run" / "lattix_gone"));
}

TEST_F(PipeTest, FramesAreLittleEndianAndHalfCloseEndsOnlyOneDirection) {
  PipeListener listener = PipeListener::Listen("p");
  PipeConnection client = PipeConnection::Connect("p", 0ms);
  PipeConnection server = listener.Accept();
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
  EXPECT_FALSE(client.WriteFrame("after shutdown"));
}

TEST_F(PipeTest, ChildProcessesDoNotHoldOurPipesOpen) {
  PipeListener listener = PipeListener::Listen("p");
  PipeConnection client = PipeConnection::Connect("p", 0ms);
  PipeConnection server = listener.Accept();
  ASSERT_TRUE(server.IsOpen());
  ChildProcess child = ChildProcess::Spawn({"sleep", "5"});
  ASSERT_TRUE(child.IsValid());

  server = PipeConnection();  // closing our end must end the client's stream at once
  const auto started = std::chrono::steady_clock::now();
  char byte;
  EXPECT_EQ(client.ReadFull(&byte, 1), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  child.Terminate();
  EXPECT_TRUE(child.WaitFor(5s));
}

}  // namespace
}  // namespace lattix::platform
