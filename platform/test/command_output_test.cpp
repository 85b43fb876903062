// RunForOutput: what a program writes and its exit code, its time limit, a missing program.
#include "platform/command_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/own_program.h"
#include "probe/probe_arguments.h"

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;

// If the program's own path is unknown, the folder is empty and the probe's name becomes relative
// to the working directory.
std::filesystem::path TestFolder() {
  return std::filesystem::path(OwnProgramPath().value_or("")).parent_path();
}

// The probe program is built beside this test.
std::string Probe() {
#ifdef _WIN32
  return (TestFolder() / "process_probe.exe").string();
#else
  return (TestFolder() / "process_probe").string();
#endif
}

// Runs a table of commands through RunForOutput and compares exit code and output. The small cap
// in one row shows that surplus output is dropped without disturbing the program: of 100000 bytes
// 1000 are kept, and the exit code is still 0.
TEST(CommandOutput, CollectsWhatTheProgramWritesAndItsExitCode) {
  constexpr std::size_t kAll = 1 << 20;
  struct Case {
    const char *what;
    std::vector<std::string> argv;
    std::size_t max_output;
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {"both streams, in the order written",
       {Probe(), "print", "out", "err", "3"},
       kAll,
       3,
       "outerr"},
      // A prompt ends at once: the input is the null device, never ours.
      {"empty input", {Probe(), "stdin"}, kAll, 0, "read 0 bytes"},
      // More than a pipe holds: read while the program runs, else neither side ever ends.
      {"more than a pipe holds", {Probe(), "flood", "300000"}, kAll, 0, std::string(300000, 'x')},
      {"past the cap dropped, still to the end",
       {Probe(), "flood", "100000"},
       1000,
       0,
       std::string(1000, 'x')},
#ifdef _WIN32
      {"a bare name looked up in PATH", {"cmd", "/c", "echo", "hi"}, kAll, 0, "hi\r\n"},
#else
      {"a bare name looked up in PATH", {"sh", "-c", "echo hi"}, kAll, 0, "hi\n"},
#endif
  };
  for (const Case &c : cases) {
    const Expected<CommandOutput> run = RunForOutput(c.argv, 30s, c.max_output);
    // A run that fails outright ends the whole test, as there is no result to look into; the
    // checks after it let the remaining cases go on.
    ASSERT_TRUE(run) << c.what << ": " << run.error().what;
    EXPECT_EQ(run->exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run->output.size(), c.output.size()) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch prints at most 200 characters instead of two
    // strings of up to 300000.
    EXPECT_TRUE(run->output == c.output) << c.what << ": " << run->output.substr(0, 200);
  }
}

// The probe judges the arguments it received and answers through its exit code; its output serves
// only to explain a failure.
TEST(CommandOutput, PassesArgumentsUnchangedWithoutAShell) {
  std::vector<std::string> argv = {Probe(), "args"};
  for (std::string_view argument : testing::kProbeArguments) argv.emplace_back(argument);
  const Expected<CommandOutput> run = RunForOutput(argv, 30s);
  ASSERT_TRUE(run) << run.error().what;
  EXPECT_EQ(run->exit_code, 0) << "what the probe got:\n" << run->output;
}

TEST(CommandOutput, AProgramPastItsLimitIsEndedAndReported) {
  const auto started = std::chrono::steady_clock::now();
  const Expected<CommandOutput> run = RunForOutput({Probe(), "sleep", "30000"}, 300ms);
  // The bound lies far above the 300 ms limit, so a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::kTimedOut);
  EXPECT_NE(run.error().what.find("did not finish in time"), std::string::npos) << run.error().what;
}

// A missing program must give kNotFound both for a bare name, which is searched for, and for a
// full path, and the message must name it.
TEST(CommandOutput, AMissingProgramIsToldApart) {
  for (const std::string &program : {std::string("lattix-no-such-program"),
                                     (TestFolder() / "lattix-no-such-program").string()}) {
    const Expected<CommandOutput> run = RunForOutput({program}, 5s);
    ASSERT_FALSE(run) << program;
    EXPECT_EQ(run.error().kind, ErrorKind::kNotFound) << program;
    EXPECT_NE(run.error().what.find(program), std::string::npos) << run.error().what;
  }
  // An empty command names no program to look for, so the plain kFailed is expected here.
  const Expected<CommandOutput> nothing = RunForOutput({}, 5s);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ErrorKind::kFailed);
}

}  // namespace
}  // namespace lattix::platform
