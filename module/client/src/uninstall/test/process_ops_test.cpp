#include "process_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/wait_until.h"
#include "platform/process.h"

namespace lattix::dex::uninstall {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifndef _WIN32  // exec: a process that changes its program but keeps its id is a POSIX form
// A program that replaces itself: a shell under one name that execs a sleeper under another,
// keeping its process identifier. Both names are the test's own (the names end processes
// machine-wide), and the sleeper ends itself after a minute at the latest.
class SelfReplacingProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    unique_ = temp_.path().filename().string();
    old_name_ = "Lattix-Old-" + unique_;
    new_name_ = "Lattix-New-" + unique_;
    fs::copy_file("/bin/sh", temp_ / old_name_);
    fs::copy_file("/bin/sleep", temp_ / new_name_);
    const std::string new_program = (temp_ / new_name_).string();
    auto started = platform::ChildProcess::Spawn(
        {(temp_ / old_name_).string(), "-c", "exec \"$0\" 60", new_program});
    ASSERT_TRUE(started) << started.error().what;
    child_ = std::move(*started);
    const auto id = static_cast<platform::ProcessId>(child_.Id());
    ASSERT_TRUE(lattix::testing::WaitUntil(
        [&] {
          auto process = platform::ProcessHandle::Open(id);
          return process && process->ImagePath().value_or("") == new_program;
        },
        10s));
  }
  void TearDown() override {
    if (child_.IsValid() && child_.IsRunning()) {
      child_.Terminate();
      child_.WaitFor(10s);
    }
  }

  lattix::testing::ScopedTempFolder temp_{"end-by-name"};
  std::string unique_;
  std::string old_name_;
  std::string new_name_;
  platform::ChildProcess child_;
};

TEST_F(SelfReplacingProcess, IsNotEndedByTheNameOfTheProgramItReplaced) {
  EndProcessesByExeName(old_name_);
  EXPECT_FALSE(child_.WaitFor(300ms));
}

// Names without an extension are compared whole: a beginning names another program.
TEST_F(SelfReplacingProcess, IsEndedByItsWholeNameWhateverTheCaseButNotByItsBeginning) {
  EndProcessesByExeName("lattix-new-" + unique_.substr(0, unique_.size() - 1));
  EXPECT_FALSE(child_.WaitFor(300ms));
  EndProcessesByExeName("lattix-new-" + unique_);
  EXPECT_TRUE(child_.WaitFor(10s));
}
#endif

}  // namespace
}  // namespace lattix::dex::uninstall
