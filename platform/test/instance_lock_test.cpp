#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "lattix_test/expected_value.h"
#include "lattix_test/needs_root.h"
#include "lattix_test/scoped_runtime_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lattix_test/forked_as_user.h"
#include "lattix_test/other_user.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#endif

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

// Each test has a runtime dir of its own (the POSIX lock lives there), so no run beside it can
// hold its locks.
class InstanceLockTest : public ::testing::Test {
 protected:
  testing::ScopedRuntimeDir runtime_dir_;
};

// The lock, which the test needs; nothing, with the reason reported, when it was refused.
std::optional<InstanceLock> Acquired(std::string_view name) {
  Expected<InstanceLock> lock = InstanceLock::Acquire(name);
  EXPECT_TRUE(lock) << lock.error().what;
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// How taking a lock that must be refused fails.
std::optional<ErrorKind> AcquireFailure(std::string_view name) {
  return testing::FailureKind(InstanceLock::Acquire(name));
}

TEST_F(InstanceLockTest, OneHolderPerNameUntilReleased) {
  const std::string name = "_Lattix_LockTest_";
  std::optional<InstanceLock> held = Acquired(name);
  ASSERT_TRUE(held);
  // Acquiring twice in one process fails as it does from another process.
  EXPECT_EQ(AcquireFailure(name), ErrorKind::kBusy);
  std::optional<InstanceLock> other = Acquired(name + "other");
  EXPECT_TRUE(other);

  // A moved lock is still held; it goes with its last owner.
  InstanceLock moved = std::move(*held);
  held.reset();
  EXPECT_EQ(AcquireFailure(name), ErrorKind::kBusy);
  { InstanceLock gone = std::move(moved); }
  EXPECT_TRUE(InstanceLock::Acquire(name));
}

TEST_F(InstanceLockTest, IsHeldSeesTheHolderWithoutTakingTheLock) {
  // Its own name, so a test run beside this one cannot hold it.
  const std::string name = "_Lattix_HeldTest_" + std::to_string(std::random_device()());
  EXPECT_FALSE(InstanceLock::IsHeld(name));
  {
    std::optional<InstanceLock> held = Acquired(name);
    ASSERT_TRUE(held);
    EXPECT_TRUE(InstanceLock::IsHeld(name));
    // Asking twice changes nothing: the lock stays with its holder.
    EXPECT_TRUE(InstanceLock::IsHeld(name));
    EXPECT_EQ(AcquireFailure(name), ErrorKind::kBusy);
    // A name that only starts like the held one is another lock.
    EXPECT_FALSE(InstanceLock::IsHeld(name + "x"));
    EXPECT_FALSE(InstanceLock::IsHeld(name.substr(0, name.size() - 1)));
  }
  EXPECT_FALSE(InstanceLock::IsHeld(name));
  // The check left nothing behind that would keep the next holder out.
  EXPECT_TRUE(InstanceLock::Acquire(name));
}

#ifndef _WIN32
// POSIX form: the lock file in the runtime dir (Windows: a named mutex, no file).

namespace fs = std::filesystem;

constexpr char kName[] = "_Lattix_LockTest_";

TEST_F(InstanceLockTest, LockFileIsPrivateAndStaysAfterRelease) {
  const fs::path file = runtime_dir_.path() / (std::string(kName) + ".lock");
  // Asking for a lock nobody ever took creates nothing.
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  {
    std::optional<InstanceLock> held = Acquired(kName);
    ASSERT_TRUE(held);
    struct stat info {};
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(info.st_uid, geteuid());
  }
  // Removing the file on release would let a new owner lock a fresh file while another still
  // holds the old one: it stays, unlocked.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(InstanceLock::Acquire(kName));
}

TEST_F(InstanceLockTest, HeldWhileAnotherProcessHoldsItAndFreeOnceItDies) {
  // The holder is a child of this test: it takes the lock, says so, and waits to be killed.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Ends by itself should the test stop before it kills the holder.
    alarm(60);
    close(ready[0]);
    const Expected<InstanceLock> lock = InstanceLock::Acquire(kName);
    const char answer = lock ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');

  EXPECT_TRUE(InstanceLock::IsHeld(kName));
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kBusy);
  EXPECT_TRUE(InstanceLock::IsHeld(kName));

  // A holder that dies without a word (a crashed service) leaves the lock free at once.
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(InstanceLock::Acquire(kName));
}

TEST_F(InstanceLockTest, ProgramsTheHolderStartsDoNotKeepTheLock) {
  std::optional<InstanceLock> held = Acquired(kName);
  ASSERT_TRUE(held);
  // A module host started by the service outlives the service's lock.
  Expected<ChildProcess> child = ChildProcess::Spawn({"sleep", "30"});
  ASSERT_TRUE(child) << child.error().what;
  held.reset();
  EXPECT_TRUE(child->IsRunning());
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(InstanceLock::Acquire(kName));
  child->Terminate();
  child->WaitFor(5000ms);
}

// The lock was once the abstract socket "<name>.<uid>", a name that any user could bind first:
// whoever holds that name now neither keeps us from the lock nor makes it look held.
TEST_F(InstanceLockTest, TheOldAbstractSocketNameMeansNothing) {
  const std::string old_name = std::string(kName) + "." + std::to_string(geteuid());
  const int squatter = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(squatter, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, old_name.data(), old_name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + old_name.size());
  // Bound by us, or already by someone else: held either way.
  (void)bind(squatter, reinterpret_cast<const sockaddr *>(&address), length);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(InstanceLock::Acquire(kName));
  close(squatter);
}

TEST_F(InstanceLockTest, WhatIsNotAPlainFileInTheLockPlaceIsRefused) {
  const fs::path file = runtime_dir_.path() / (std::string(kName) + ".lock");
  // A link to a file of ours, a FIFO (opening must not wait for a writer), a folder.
  std::ofstream(runtime_dir_.path() / "target") << "x";
  fs::create_symlink(runtime_dir_.path() / "target", file);
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kFailed);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kFailed);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kFailed);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  fs::remove(file);
  EXPECT_TRUE(InstanceLock::Acquire(kName));
}

TEST_F(InstanceLockTest, NoLockInAPlaceAnotherUserMade) {
  const auto other = testing::OtherUser::Find();
  if (!other) LATTIX_SKIP_NEEDS_ROOT("to give files to another uid");
  // A lock file that another user made (as it could in a folder it shares with us) is not ours.
  const fs::path file = runtime_dir_.path() / (std::string(kName) + ".lock");
  std::ofstream(file) << "";
  ASSERT_TRUE(other->Own(file));
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kFailed);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  fs::remove(file);

  // A runtime dir that another user made first: no lock there, nothing left in it.
  testing::ScopedTempFolder base("lattix-lock-test");
  const fs::path planted = base / "run";
  fs::create_directory(planted);
  ASSERT_TRUE(other->Own(planted));
  const testing::ScopedEnvironment runtime_dir("LATTIX_RUNTIME_DIR", planted.string());
  EXPECT_EQ(AcquireFailure(kName), ErrorKind::kFailed);
  EXPECT_FALSE(InstanceLock::IsHeld(kName));
  EXPECT_TRUE(fs::is_empty(planted));
}

TEST_F(InstanceLockTest, AnotherUserCannotCreateTheLockFileFirst) {
  const auto other = testing::OtherUser::Find();
  if (!other) LATTIX_SKIP_NEEDS_ROOT("to run a program as another uid");
  const std::string file = (runtime_dir_.path() / (std::string(kName) + ".lock")).string();
  // The runtime dir is ours alone (0700): the other user can neither put a file there nor open
  // ours to lock it in our place.
  ASSERT_EQ(RuntimeDir().value_or(""), runtime_dir_.path().string());
  ASSERT_EQ(fs::status(runtime_dir_.path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const auto try_open = [&file] {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    return fd >= 0 ? 0 : 1;
  };
  auto first = testing::ForkedAsUser::Start(other->uid(), try_open);
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.Wait(10000ms), 1) << "the other user could create the lock file";
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));

  std::optional<InstanceLock> held = Acquired(kName);
  ASSERT_TRUE(held);
  auto second = testing::ForkedAsUser::Start(other->uid(), try_open);
  ASSERT_TRUE(second.IsValid());
  EXPECT_EQ(second.Wait(10000ms), 1) << "the other user could open the lock file";
  EXPECT_TRUE(InstanceLock::IsHeld(kName));
}
#endif  // _WIN32

}  // namespace
}  // namespace lattix::platform
