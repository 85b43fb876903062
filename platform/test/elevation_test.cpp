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
  return (std::filesystem::path(OwnProgramPath()).parent_path() / "process_probe.exe").string();
}

TEST(RunElevated, WaitsForTheProgramAndPassesItsArgumentsAndExitCode) {
  EXPECT_EQ(RunElevated(Probe(), {"exit", "7"}), 7);
  Strings arguments = {"args"};
  arguments.insert(arguments.end(), lattix::testing::kProbeArguments.begin(),
                   lattix::testing::kProbeArguments.end());
  EXPECT_EQ(RunElevated(Probe(), arguments), 0) << "the probe got other arguments";
}

TEST(RunElevated, AProgramThatIsNotThereIsNotStarted) {
  const std::string missing =
      (std::filesystem::path(Probe()).parent_path() / "no such program.exe").string();
  EXPECT_FALSE(RunElevated(missing, {}));
  EXPECT_FALSE(StartElevated(missing, ElevationVerb::kRunAs));
  EXPECT_FALSE(StartElevated(missing, ElevationVerb::kOpen));
}
#endif

}  // namespace
}  // namespace lattix::platform
