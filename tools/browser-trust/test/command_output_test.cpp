// RunForOutput: both streams collected, a program that runs too long ended in time.
#include "command_output.h"

#include <gtest/gtest.h>

#include <chrono>

using lattix::browser_trust::RunForOutput;

TEST(CommandOutput, CollectsBothStreamsAndTheExitCode) {
  const auto run =
      RunForOutput({"sh", "-c", "echo out; echo err >&2; exit 3"}, std::chrono::seconds(30));
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 3);
  // The order is settled: the shell writes one line after the other, and both streams end up in
  // one text.
  EXPECT_EQ(run.output, "out\nerr\n");
}

TEST(CommandOutput, StandardInputIsClosedSoAPromptEnds) {
  const auto run =
      RunForOutput({"sh", "-c", "read line; echo \"got:$line\""}, std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 0);
  // read meets the end of input at once and leaves line empty. Were the input left open, the shell
  // would wait for a line.
  EXPECT_EQ(run.output, "got:\n");
}

TEST(CommandOutput, AProgramPastItsLimitIsKilledAndReported) {
  const auto started = std::chrono::steady_clock::now();
  const auto run = RunForOutput({"sleep", "30"}, std::chrono::milliseconds(300));
  // Ten seconds leave room for a slow machine, yet stay well below the 30 that sleep would take if
  // it were not killed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.exit_code.has_value());
  EXPECT_FALSE(run.failure.empty());
}

TEST(CommandOutput, AMissingProgramIsToldApart) {
  const auto run = RunForOutput({"lattix-no-such-program"}, std::chrono::seconds(5));
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(run.missing);
  const auto too_much =
      RunForOutput({"sh", "-c", "head -c 100000 /dev/zero"}, std::chrono::seconds(30), 1000);
  // Exit code 0 shows that head could write all 100000 bytes although only the first 1000 are
  // kept.
  EXPECT_EQ(too_much.exit_code, 0);
  EXPECT_EQ(too_much.output.size(), 1000u);
}
