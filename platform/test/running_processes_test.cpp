#include "platform/running_processes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/wait_until.h"
#include "platform/own_program.h"
#include "platform/process.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
// The process probe, built beside this test: "sleep MS" keeps it running.
const fs::path kSleeperSource =
    fs::path(OwnProgramPath().value_or("")).parent_path() / "process_probe.exe";
const char *const kSleeperName = "Sleeper With Blanks.exe";
const std::vector<std::string> kSleepArguments = {"sleep", "30000"};
#else
const fs::path kSleeperSource = "/bin/sleep";
const char *const kSleeperName = "Sleeper With Blanks";
const std::vector<std::string> kSleepArguments = {"30"};
#endif

// A library every process of the system has loaded, by its full path.
bool IsSystemLibrary(const std::string &path) {
#ifdef _WIN32
  std::string name = fs::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path.size() > 3 && path[1] == ':' && path[2] == '\\' && name == "kernel32.dll";
#else
  return path.front() == '/' && path.find("libc.so") != std::string::npos;
#endif
}

bool HasSystemLibrary(const std::vector<std::string> &paths) {
  return std::any_of(paths.begin(), paths.end(), IsSystemLibrary);
}

// A copy of a sleeping program under a name of the test's own, running from a temporary folder.
class SleeperCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / kSleeperName;
    fs::copy_file(kSleeperSource, program_);
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), kSleepArguments.begin(), kSleepArguments.end());
    Expected<ChildProcess> started = ChildProcess::Spawn(argv);
    ASSERT_TRUE(started) << started.error().what;
    child_ = std::move(*started);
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

  Expected<ProcessHandle> process = ProcessHandle::Open(Id());
  ASSERT_TRUE(process) << process.error().what;
  EXPECT_EQ(process->ImagePath().value_or(""), program_.string());
  // A child just started may not have its libraries loaded yet: look again for a while.
  Expected<std::vector<std::string>> modules = Error{0, "not read yet"};
  lattix::testing::WaitUntil(
      [&] {
        modules = process->ModulePaths();
        return modules && HasSystemLibrary(*modules);
      },
      5s, 20ms);
  ASSERT_TRUE(modules) << modules.error().what;
  EXPECT_EQ(modules->front(), program_.string());
  // Every loaded executable file once, each a full path (the system's own library at least).
  EXPECT_EQ(std::count(modules->begin(), modules->end(), program_.string()), 1);
  EXPECT_TRUE(HasSystemLibrary(*modules));
}

// POSIX lets a running program's file go; Windows only lets it be renamed away. Either way the
// process is named by the path it was started from.
TEST_F(SleeperCopy, AProgramWhoseFileIsGoneKeepsItsPath) {
#ifdef _WIN32
  fs::rename(program_, folder_ / "moved away.exe");
#else
  ASSERT_TRUE(fs::remove(program_));
#endif
  Expected<ProcessHandle> process = ProcessHandle::Open(Id());
  ASSERT_TRUE(process) << process.error().what;
  EXPECT_EQ(process->ImagePath().value_or(""), program_.string());
  Expected<std::vector<std::string>> modules = Error{0, "not read yet"};
  lattix::testing::WaitUntil([&] { return (modules = process->ModulePaths()).has_value(); }, 5s,
                             20ms);
  ASSERT_TRUE(modules) << modules.error().what;
  EXPECT_EQ(modules->front(), program_.string());
}

TEST_F(SleeperCopy, TerminateEndsItAndAnEndedProcessCannotBeOpened) {
  Expected<ProcessHandle> process = ProcessHandle::Open(Id());
  ASSERT_TRUE(process) << process.error().what;
  ASSERT_TRUE(process->Terminate(77));
  ASSERT_TRUE(child_.WaitFor(10s));
#ifdef _WIN32
  EXPECT_EQ(child_.ExitCode(), 77);
#else
  EXPECT_EQ(child_.ExitCode(), 128 + 9) << "POSIX cannot choose the exit code";
#endif
  // The handle outlived its process: nothing more is read or ended through it.
  const Expected<std::string> image = process->ImagePath();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, ErrorKind::kNotFound) << image.error().what;
  EXPECT_FALSE(process->ModulePaths());
  // On Windows the test still holds the ended child's handle, which keeps the process object.
  const Expected<ProcessHandle> ended = ProcessHandle::Open(Id());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, ErrorKind::kNotFound) << ended.error().what;
}

TEST(ProcessHandle, MovingHandsOverThePinnedProcess) {
  Expected<ChildProcess> child = ChildProcess::Spawn(
#ifdef _WIN32
      {kSleeperSource.string(), "sleep", "30000"});
#else
      {kSleeperSource.string(), "30"});
#endif
  ASSERT_TRUE(child) << child.error().what;
  Expected<ProcessHandle> opened = ProcessHandle::Open(static_cast<ProcessId>(child->Id()));
  ASSERT_TRUE(opened) << opened.error().what;
  ProcessHandle first = std::move(*opened);
  ProcessHandle second = std::move(first);
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
  EXPECT_FALSE(first.Terminate(0));
  EXPECT_FALSE(first.ImagePath());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_FALSE(second.ImagePath().value_or("").empty());
  EXPECT_TRUE(second.Terminate(0));
  EXPECT_TRUE(child->WaitFor(10s));
}

#ifndef _WIN32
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

  Expected<ProcessHandle> self = ProcessHandle::Open(static_cast<ProcessId>(getpid()));
  ASSERT_TRUE(self) << self.error().what;
  Expected<std::vector<std::string>> modules = self->ModulePaths();
  munmap(mapping, 8192);
  ASSERT_TRUE(modules) << modules.error().what;
  EXPECT_EQ(std::count(modules->begin(), modules->end(), data.string()), 0);
  EXPECT_EQ(modules->front(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(HasSystemLibrary(*modules));
}
#endif

TEST(ProcessHandle, IdentifierZeroNamesNoProcess) {
  const Expected<ProcessHandle> none = ProcessHandle::Open(0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::kNotFound);
}

}  // namespace
}  // namespace lattix::platform
