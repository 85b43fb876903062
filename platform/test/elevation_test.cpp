#include "platform/elevation.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lattix_test/scoped_environment.h"
#include "platform/environment.h"
#include "platform/own_program.h"
#include "probe/probe_arguments.h"

namespace lattix::platform {
namespace {

using Strings = std::vector<std::string>;

#ifndef _WIN32
// The pkexec command line is the POSIX form of an elevated start: the program, so that pkexec
// names it in its question and checks it against its polkit action, and nothing of the caller's.

TEST(ElevatedCommand, IsPkexecWithTheProgramAndItsArgumentsAlone) {
  testing::ScopedEnvironment registry("LATTIX_REGISTRY_DIR", "/home/ann/trap");
  testing::ScopedEnvironment home("HOME", "/home/ann");
  auto command = ElevatedCommand("/opt/app/UnInstalldex", {"--machine-part"});
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (Strings{"pkexec", "/opt/app/UnInstalldex", "--machine-part"}));
  EXPECT_FALSE(ElevatedCopyKeepsTheUser());
}

TEST(ElevatedCommand, RefusesProgramsPkexecRefuses) {
  for (const char *program : {"", "UnInstalldex", "relative/UnInstalldex"}) {
    EXPECT_FALSE(ElevatedCommand(program, {})) << program;
  }
}

// Neither case reaches pkexec: a relative path is refused first, and without pkexec in PATH
// there is nothing to start.
TEST(RunElevated, SaysWhyNothingWasStarted) {
  const Expected<int> relative = RunElevated("relative/UnInstalldex", {});
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().what.find("relative/UnInstalldex"), std::string::npos)
      << relative.error().what;
  testing::ScopedEnvironment path("PATH", "/nonexistent");
  const Expected<int> no_launcher = RunElevated("/bin/true", {});
  ASSERT_FALSE(no_launcher);
  EXPECT_EQ(no_launcher.error().kind, ErrorKind::kNotFound) << no_launcher.error().what;
  const Expected<void> not_started = StartElevated("/bin/true", ElevationVerb::kRunAs);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error().kind, ErrorKind::kNotFound) << not_started.error().what;
}

// Root started through pkexec acts for the user who asked: locations in its environment are
// that user's, and are not taken. Root's own are.
TEST(LocationSetting, RootTakesNoLocationsOnBehalfOfAnotherUser) {
  testing::ScopedEnvironment setting("LATTIX_TEST_LOCATION", "/somewhere");
  testing::ScopedEnvironment empty("LATTIX_TEST_EMPTY", "");
  EXPECT_EQ(LocationSetting("LATTIX_TEST_EMPTY"), std::nullopt);
  {
    testing::ScopedEnvironment launcher("PKEXEC_UID", std::nullopt);
    EXPECT_FALSE(RunsOnBehalfOfAnotherUser());
    EXPECT_EQ(LocationSetting("LATTIX_TEST_LOCATION"), "/somewhere");
  }
  testing::ScopedEnvironment launcher("PKEXEC_UID", "65534");
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(RunsOnBehalfOfAnotherUser(), root);
  EXPECT_EQ(LocationSetting("LATTIX_TEST_LOCATION"),
            root ? std::nullopt : std::optional<std::string>("/somewhere"));
}

#else
// Windows elevates through the shell; where the consent prompt does not come up (an account that
// is administrator already, or Wine), the program runs at once and its exit code comes back.
std::string Probe() {
  return (std::filesystem::path(OwnProgramPath().value_or("")).parent_path() / "process_probe.exe")
      .string();
}

TEST(RunElevated, WaitsForTheProgramAndPassesItsArgumentsAndExitCode) {
  EXPECT_EQ(RunElevated(Probe(), {"exit", "7"}).value_or(-1), 7);
  Strings arguments = {"args"};
  arguments.insert(arguments.end(), lattix::testing::kProbeArguments.begin(),
                   lattix::testing::kProbeArguments.end());
  EXPECT_EQ(RunElevated(Probe(), arguments).value_or(-1), 0) << "the probe got other arguments";
}

TEST(RunElevated, AProgramThatIsNotThereIsNotStarted) {
  const std::string missing =
      (std::filesystem::path(Probe()).parent_path() / "no such program.exe").string();
  const Expected<int> run = RunElevated(missing, {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::kNotFound) << run.error().what;
  EXPECT_FALSE(StartElevated(missing, ElevationVerb::kRunAs));
  EXPECT_FALSE(StartElevated(missing, ElevationVerb::kOpen));
}
#endif

}  // namespace
}  // namespace lattix::platform
