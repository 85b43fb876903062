// main() for GoogleTest programs that start LattixService: the program runs itself again through
// run-isolated, so each run has its own network namespace (or is serialised with every other
// such run), and each test case that CTest starts gets one of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

#ifndef LATTIX_RUN_ISOLATED
#error LATTIX_RUN_ISOLATED names the run-isolated script
#endif

int main(int argc, char **argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) listing = true;
  }
  if (!listing && !lattix::platform::EnvironmentValue("LATTIX_ISOLATION")) {
    std::vector<std::string> command{LATTIX_RUN_ISOLATED, "/proc/self/exe"};
    for (int i = 1; i < argc; ++i) command.emplace_back(argv[i]);
    // The path of this program as the kernel knows it, so a relative argv[0] cannot mislead.
    command[1] = std::filesystem::read_symlink("/proc/self/exe").string();
    lattix::platform::Expected<lattix::platform::ChildProcess> isolated =
        lattix::platform::ChildProcess::Spawn(command);
    if (!isolated) {
      std::fprintf(stderr, "cannot start run-isolated: %s\n", isolated.error().what.c_str());
      return 1;
    }
    while (!isolated->WaitFor(std::chrono::hours(1))) {
    }
    return isolated->ExitCode().value_or(1);
  }
  if (const auto mode = lattix::platform::EnvironmentValue("LATTIX_ISOLATION"); mode && !listing) {
    std::printf("isolation: %s\n", mode->c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
