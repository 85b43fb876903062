#include "platform/elevation.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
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
// The pkexec command line is the POSIX form of an elevated start.

TEST(ElevatedCommand, CarriesOnlyTheUsersDisplayLocaleFoldersAndLattixSettings) {
  const Strings carried = {
      "DISPLAY=:1",
      "WAYLAND_DISPLAY=wayland-0",
      "XAUTHORITY=/home/ann/.Xauthority",
      "XDG_RUNTIME_DIR=/run/user/1000",
      "LANG=ko_KR.UTF-8",
      "LC_MESSAGES=ko_KR.UTF-8",
      "LANGUAGE=ko:en",
      "LATTIX_REGISTRY_DIR=/home/ann/reg",
      "LATTIX_PROGRAM_FILES=/opt/with space=and equals",
      "HOME=/home/ann",
      "XDG_CONFIG_HOME=/home/ann/.config",
      "USER=ann",
  };
  const Strings refused = {
      "LD_PRELOAD=/tmp/evil.so", "PATH=/tmp/evil:/usr/bin", "LATTIX=bare prefix",
      "LC_=empty suffix",        "LATTIX_X-Y=not a name",   "NOT_LANG=x",
      "DISPLAY",
  };
  // Interleaved, so that the order kept is the environment's.
  Strings environment;
  for (std::size_t i = 0; i < carried.size() || i < refused.size(); ++i) {
    if (i < refused.size()) environment.push_back(refused[i]);
    if (i < carried.size()) environment.push_back(carried[i]);
  }
  auto command = ElevatedCommand("/opt/app/UnInstalldex", {"/s"}, environment);
  ASSERT_TRUE(command);
  Strings expected = {"pkexec", "/usr/bin/env"};
  expected.insert(expected.end(), carried.begin(), carried.end());
  expected.insert(expected.end(), {"/opt/app/UnInstalldex", "/s"});
  EXPECT_EQ(*command, expected);
}

TEST(ElevatedCommand, AddsTheUsersHomeWhenTheEnvironmentHasNone) {
  testing::ScopedEnvironment home("HOME", "/home/from-the-caller");
  auto command = ElevatedCommand("/opt/app/UnInstalldex", {}, {"LANG=C.UTF-8"});
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (Strings{"pkexec", "/usr/bin/env", "LANG=C.UTF-8",
                               "HOME=/home/from-the-caller", "/opt/app/UnInstalldex"}));
}

TEST(ElevatedCommand, RefusesProgramsThatEnvWouldMisreadOrPkexecRefuses) {
  for (const char *program : {"", "UnInstalldex", "relative/UnInstalldex", "/opt/a=b/UnInstalldex"}) {
    EXPECT_FALSE(ElevatedCommand(program, {}, {"HOME=/home/ann"})) << program;
  }
}

TEST(UseInvokingUsersHome, TakesTheHomeOfTheUserWhoRanSudoInPlaceOfRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a run as root changes anything";
  const passwd *root = ::getpwuid(0);
  const passwd *nobody = ::getpwuid(65534);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(nobody, nullptr);
  const std::string root_home = root->pw_dir;
  const std::string nobody_home = nobody->pw_dir;
  struct Case {
    std::optional<std::string> sudo_uid;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"65534", root_home, nobody_home},
      {"65534", std::nullopt, nobody_home},
      {"65534", "/home/chosen", "/home/chosen"},  // set on purpose: kept
      {std::nullopt, root_home, root_home},       // not through sudo
      {"0", root_home, root_home},
      {"65534x", root_home, root_home},
  };
  for (const Case &c : cases) {
    testing::ScopedEnvironment sudo_uid("SUDO_UID", c.sudo_uid);
    testing::ScopedEnvironment home("HOME", c.home);
    UseInvokingUsersHome();
    EXPECT_EQ(EnvironmentValue("HOME"), c.expected)
        << c.sudo_uid.value_or("-") << " " << c.home.value_or("-");
  }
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
