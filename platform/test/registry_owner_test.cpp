// Root writing a user's store (an elevated uninstaller) must leave the user's files the user's,
// or the user could not write them again. Hive files and their owners are the POSIX form.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lattix_test/needs_root.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/registry.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "Software\\Norvane\\Lattix\\mirelle";
constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

uid_t OwnerOf(const fs::path &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

class RegistryOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) LATTIX_SKIP_NEEDS_ROOT("giving files to another user");
    fs::create_directory(user_folder_);
    ASSERT_EQ(::chown(user_folder_.c_str(), kUser, kUser), 0);
  }

  testing::ScopedTempFolder temp_;
  const fs::path user_folder_ = temp_ / "home";
  const fs::path store_ = user_folder_ / "lattix";
  testing::ScopedEnvironment registry_dir_{"LATTIX_REGISTRY_DIR", store_.string()};
};

TEST_F(RegistryOwnerTest, NewHiveAndItsFolderTakeTheOwnerOfTheFolderAbove) {
  ASSERT_TRUE(RegistryWriteString(Hive::kLocalMachine, kKey, "", "list:dex"));
  EXPECT_EQ(OwnerOf(store_), kUser);
  EXPECT_EQ(OwnerOf(store_ / "HKLM.reg"), kUser);

  // Replaced by a new file on every change: the owner stays.
  ASSERT_TRUE(RegistryDeleteValue(Hive::kLocalMachine, kKey, ""));
  EXPECT_EQ(OwnerOf(store_ / "HKLM.reg"), kUser);
}

TEST_F(RegistryOwnerTest, ReplacedHiveKeepsItsOwnOwnerAndMode) {
  fs::create_directory(store_);
  const fs::path hive = store_ / "HKCU.reg";
  std::ofstream(hive) << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n";
  ASSERT_EQ(::chown(hive.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod(hive.c_str(), 0600), 0);

  ASSERT_TRUE(RegistryDeleteValue(Hive::kCurrentUser, "A", "v"));
  struct stat info {};
  ASSERT_EQ(::stat(hive.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser);
  EXPECT_EQ(info.st_gid, kOtherUser);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace lattix::platform
#endif  // _WIN32
