#include "platform/running_processes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/wait_until.h"
#include "platform/process.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of sleep under a name of the test's own, running from a temporary folder.
class SleeperCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / "Sleeper With Blanks";
    fs::copy_file("/bin/sleep", program_);
    child_ = ChildProcess::Spawn({program_.string(), "30"});
    ASSERT_TRUE(child_.IsValid());
  }
  void TearDown() override {
    if (child_.IsValid() && child_.IsRunning()) {
      child_.Terminate();
      child_.WaitFor(10s);
    }
  }
  ProcessId Id() const { return static_cast<ProcessId>(child_.Id()); }

  lattix::testing::ScopedTempFolder folder_{"running-processes"};
  fs::path program_;
  ChildProcess child_;
};

TEST_F(SleeperCopy, IsListedWithItsImageAndModules) {
  auto ids = EnumerateProcesses();
  ASSERT_TRUE(ids);
  EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));
  EXPECT_NE(std::find(ids->begin(), ids->end(), Id()), ids->end());

  ProcessHandle process = ProcessHandle::Open(Id());
  ASSERT_TRUE(process.IsOpen());
  EXPECT_EQ(process.ImagePath(), program_.string());
  // A child just started may not have its libraries mapped yet: look again for a while.
  auto has_libc = [](const std::vector<std::string> &paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string &path) {
      return path.front() == '/' && path.find("libc.so") != std::string::npos;
    });
  };
  std::optional<std::vector<std::string>> modules;
  lattix::testing::WaitUntil(
      [&] {
        modules = process.ModulePaths();
        return !modules || has_libc(*modules);
      },
      5s, 20ms);
  ASSERT_TRUE(modules);
  EXPECT_EQ(modules->front(), program_.string());
  // Every mapped executable file once, each a full path (the C library at least).
  EXPECT_EQ(std::count(modules->begin(), modules->end(), program_.string()), 1);
  EXPECT_TRUE(has_libc(*modules));
}

TEST_F(SleeperCopy, AProgramWhoseFileIsGoneKeepsItsPath) {
  ASSERT_TRUE(fs::remove(program_));
  ProcessHandle process = ProcessHandle::Open(Id());
  EXPECT_EQ(process.ImagePath(), program_.string());
  auto modules = process.ModulePaths();
  ASSERT_TRUE(modules);
  EXPECT_EQ(modules->front(), program_.string());
}

TEST_F(SleeperCopy, TerminateEndsItAndAnEndedProcessCannotBeOpened) {
  ProcessHandle process = ProcessHandle::Open(Id());
  ASSERT_TRUE(process.Terminate(0));
  ASSERT_TRUE(child_.WaitFor(10s));
  EXPECT_EQ(child_.ExitCode(), 128 + 9);
  // The handle outlived its process: nothing more is read or ended through it.
  EXPECT_EQ(process.ImagePath(), "");
  EXPECT_FALSE(process.ModulePaths());
  EXPECT_FALSE(ProcessHandle::Open(Id()).IsOpen());
}

// A file mapped as data (a font, a database, a locale archive) is no module of the process.
TEST(ProcessHandle, ModulesAreTheMappedExecutableFilesOnly) {
  lattix::testing::ScopedTempFolder folder("running-processes");
  const fs::path data = folder / "mapped data.bin";
  std::ofstream(data, std::ios::binary) << std::string(8192, 'd');
  const int fd = open(data.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void *mapping = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(mapping, MAP_FAILED);

  auto modules = ProcessHandle::Open(static_cast<ProcessId>(getpid())).ModulePaths();
  munmap(mapping, 8192);
  ASSERT_TRUE(modules);
  EXPECT_EQ(std::count(modules->begin(), modules->end(), data.string()), 0);
  EXPECT_EQ(modules->front(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(std::any_of(modules->begin(), modules->end(), [](const std::string &path) {
    return path.find("libc.so") != std::string::npos;
  }));
}

TEST(ProcessHandle, IdentifierZeroNamesNoProcess) {
  EXPECT_FALSE(ProcessHandle::Open(0).IsOpen());
  EXPECT_FALSE(ProcessHandle().Terminate(0));
}

}  // namespace
}  // namespace lattix::platform
