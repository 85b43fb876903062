/*
 * Starts real child processes through ChildProcess and checks what the parent learns of them: exit
 * codes, arguments, run state and start errors. Most tests spawn the probe program with a mode
 * word that tells it how to behave, then call WaitFor with a time limit before they read ExitCode,
 * which holds nothing while the child runs. The others start the system's shell by its bare name,
 * or a program that does not exist.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/own_program.h"
#include "probe/probe_arguments.h"

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

// The probe program is built beside this test.
std::string Probe() {
  // Without a known program path this is an empty path with an empty parent, so the result is then
  // the bare probe name.
  std::filesystem::path self(OwnProgramPath().value_or(""));
#ifdef _WIN32
  return (self.parent_path() / "process_probe.exe").string();
#else
  return (self.parent_path() / "process_probe").string();
#endif
}

TEST(ChildProcess, ReportsTheExitCodeAsTheSystemGivesIt) {
  struct Case {
    int exit_with;
    // POSIX gives the parent only the low eight bits of an exit code: 259 - 256 = 3.
    int posix;
    int windows;
  };
  // 259 is Windows' "still active": a process that ends with it must still read as ended.
  for (const Case &c : {Case{0, 0, 0}, Case{3, 3, 3}, Case{255, 255, 255}, Case{259, 3, 259}}) {
    Expected<ChildProcess> child =
        ChildProcess::Spawn({Probe(), "exit", std::to_string(c.exit_with)});
    ASSERT_TRUE(child) << child.error().what;
    // The limit makes a stuck child a failure instead of a hanging test.
    ASSERT_TRUE(child->WaitFor(10s)) << c.exit_with;
    EXPECT_FALSE(child->IsRunning());
#ifdef _WIN32
    EXPECT_EQ(child->ExitCode(), c.windows) << c.exit_with;
#else
    EXPECT_EQ(child->ExitCode(), c.posix) << c.exit_with;
#endif
  }
#ifndef _WIN32
  // sh is the program under test here; Spawn itself runs no shell.
  Expected<ChildProcess> killed = ChildProcess::Spawn({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed) << killed.error().what;
  ASSERT_TRUE(killed->WaitFor(10s));
  // A child ended by a signal has no exit code of its own. It is reported the way shells do it, as
  // 128 plus the signal number, here 137.
  EXPECT_EQ(killed->ExitCode(), 128 + 9);
#endif
}

TEST(ChildProcess, PassesArgumentsUnchangedWithoutAShell) {
  std::vector<std::string> argv = {Probe(), "args"};
  // The probe compares against this same array, so both sides change together when an argument is
  // added.
  for (std::string_view argument : testing::kProbeArguments) argv.emplace_back(argument);
  Expected<ChildProcess> child = ChildProcess::Spawn(argv);
  ASSERT_TRUE(child) << child.error().what;
  ASSERT_TRUE(child->WaitFor(10s));
  EXPECT_EQ(child->ExitCode(), 0) << "the probe printed what it got on its standard error";
}

TEST(ChildProcess, ABareNameIsLookedUpInPath) {
#ifdef _WIN32
  Expected<ChildProcess> child = ChildProcess::Spawn({"cmd", "/c", "exit 7"});
#else
  Expected<ChildProcess> child = ChildProcess::Spawn({"sh", "-c", "exit 7"});
#endif
  ASSERT_TRUE(child) << child.error().what;
  ASSERT_TRUE(child->WaitFor(10s));
  EXPECT_EQ(child->ExitCode(), 7);
}

TEST(ChildProcess, WaitHasATimeLimitAndTerminateEndsTheProcess) {
  Expected<ChildProcess> child = ChildProcess::Spawn({Probe(), "sleep", "30000"});
  ASSERT_TRUE(child) << child.error().what;
  EXPECT_NE(child->Id(), 0);
  EXPECT_TRUE(child->IsRunning());
  EXPECT_FALSE(child->ExitCode());
  const auto started = std::chrono::steady_clock::now();
  // The child sleeps 30 s, so 200 ms must run out. The 5 s bound below is wide enough for a slow
  // machine, yet far below the child's sleep.
  EXPECT_FALSE(child->WaitFor(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  child->Terminate();
  ASSERT_TRUE(child->WaitFor(10s));
  // This holds on Windows too: Terminate gives the same 137 there as a kill by signal 9 on POSIX.
  EXPECT_EQ(child->ExitCode(), 128 + 9);
  child->Terminate();  // already ended: nothing to end
}

TEST(ChildProcess, AProgramThatCannotBeFoundIsNotStarted) {
  // One bare name, searched for in PATH, and one full path, which is not: both must give the same
  // kind of error and name the program.
  for (const std::string &program :
       {std::string("lattix-no-such-program"),
        (std::filesystem::path(Probe()).parent_path() / "lattix-no-such-program").string()}) {
    const Expected<ChildProcess> missing = ChildProcess::Spawn({program});
    ASSERT_FALSE(missing) << program;
    EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound) << program;
    EXPECT_NE(missing.error().native_code, 0) << program;
    EXPECT_NE(missing.error().what.find(program), std::string::npos) << missing.error().what;
  }
  const Expected<ChildProcess> nothing = ChildProcess::Spawn({});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ErrorKind::kFailed);
  // A default-constructed object has no process behind it, and its queries must still answer.
  ChildProcess none;
  EXPECT_FALSE(none.IsRunning());
  EXPECT_FALSE(none.ExitCode());
}

}  // namespace
}  // namespace lattix::platform
