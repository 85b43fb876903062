#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ReportsTheExitCodeAsPosixGivesIt) {
  struct Case {
    const char *script;
    int code;
  };
  for (const Case &c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255},
                        Case{"kill -9 $$", 128 + 9}}) {
    // sh is the program under test here; Spawn itself runs no shell.
    ChildProcess child = ChildProcess::Spawn({"sh", "-c", c.script});
    ASSERT_TRUE(child.IsValid()) << c.script;
    ASSERT_TRUE(child.WaitFor(10s)) << c.script;
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(child.ExitCode(), c.code) << c.script;
  }
}

TEST(ChildProcess, PassesArgumentsUnchangedWithoutAShell) {
  // A shell would expand these; the program must receive them as they are.
  ChildProcess child =
      ChildProcess::Spawn({"sh", "-c", "test \"$1\" = '$HOME;*' && test \"$2\" = 'a b'", "sh",
                           "$HOME;*", "a b"});
  ASSERT_TRUE(child.IsValid());
  ASSERT_TRUE(child.WaitFor(10s));
  EXPECT_EQ(child.ExitCode(), 0);
}

TEST(ChildProcess, WaitHasATimeLimitAndTerminateEndsTheProcess) {
  ChildProcess child = ChildProcess::Spawn({"sleep", "30"});
  ASSERT_TRUE(child.IsValid());
  EXPECT_TRUE(child.IsRunning());
  EXPECT_FALSE(child.ExitCode());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.WaitFor(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  child.Terminate();
  ASSERT_TRUE(child.WaitFor(10s));
  EXPECT_EQ(child.ExitCode(), 128 + 9);
  child.Terminate();  // already ended: nothing to signal
}

TEST(ChildProcess, AProgramThatCannotBeFoundIsNotStarted) {
  Error error;
  EXPECT_FALSE(ChildProcess::Spawn({"lattix-no-such-program"}, &error).IsValid());
  EXPECT_NE(error.native_code, 0);
  EXPECT_FALSE(ChildProcess::Spawn({}).IsValid());
  ChildProcess none;
  EXPECT_FALSE(none.IsRunning());
  EXPECT_FALSE(none.ExitCode());
}

}  // namespace
}  // namespace lattix::platform
