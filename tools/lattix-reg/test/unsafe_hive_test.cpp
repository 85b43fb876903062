// lattix-reg as a person runs it, on hive files planted where root reads them: each must end
// at once with a failure that says why, never hang, never fill memory, never print an empty key.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lattix_test/scoped_test_hives.h"
#include "platform/command_output.h"
#include "platform/own_program.h"
#include "reg_command.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32  // hive files are the POSIX form of the store
class UnsafeHive : public ::testing::Test {
 protected:
  // lattix-reg beside this test program, ended after 20 s. No address-space cap: the sanitizer
  // build reserves terabytes of shadow memory at start; the readers' memory bound is checked in
  // the registry's own tests.
  static platform::Expected<platform::CommandOutput> RunRegProgram(std::vector<std::string> args) {
    const std::string program =
        (fs::path(platform::OwnProgramPath().value_or("")).parent_path() / "lattix-reg").string();
    args.insert(args.begin(), program);
    return platform::RunForOutput(args, std::chrono::seconds(20));
  }

  testing::ScopedTestHives hives_;
};

TEST_F(UnsafeHive, QueryAndExportEndAtOnceWithAFailureThatSaysWhy) {
  struct Planted {
    const char *what;
    std::function<void(const fs::path &hive)> plant;
    const char *reason;
  };
  const std::vector<Planted> cases = {
      {"a FIFO",
       [](const fs::path &hive) {
         const auto made =
             platform::RunForOutput({"mkfifo", hive.string()}, std::chrono::seconds(20));
         ASSERT_TRUE(made) << made.error().what;
         ASSERT_EQ(made->exit_code, 0) << made->output;
       },
       "not a regular file"},
      {"a link to /dev/zero", [](const fs::path &hive) { fs::create_symlink("/dev/zero", hive); },
       "symbolic link"},
      {"a 64 GiB sparse file",
       [](const fs::path &hive) {
         std::ofstream(hive, std::ios::binary).flush();
         fs::resize_file(hive, std::uintmax_t{64} << 30);
       },
       "larger than 16 MiB"},
  };
  const std::string key = "HKLM\\Software\\Norvane\\Lattix\\mirelle";
  const std::vector<std::vector<std::string>> commands = {
      {"query", key}, {"query", key, "--default"}, {"query", key, "-v", "dex"}, {"export", key}};
  for (const Planted &planted : cases) {
    SCOPED_TRACE(planted.what);
    hives_.Clear();
    planted.plant(hives_.folder() / "HKLM.reg");
    for (const std::vector<std::string> &command : commands) {
      SCOPED_TRACE(command.size() > 2 ? command[0] + " " + command[2] : command[0]);
      const auto result = RunRegProgram(command);
      ASSERT_TRUE(result) << result.error().what;
      EXPECT_EQ(result->exit_code, kRegExitFailed) << result->output;
      EXPECT_NE(result->output.find("cannot read the registry store"), std::string::npos)
          << result->output;
      EXPECT_NE(result->output.find(planted.reason), std::string::npos) << result->output;
    }
  }
}
#endif

}  // namespace
}  // namespace lattix
