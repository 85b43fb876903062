/*
 * Runs RemoveFolderTree on real folders under the system's temporary folder, and
 * DeleteRegistryTree on an in-memory set of keys, so no registry is touched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "folder_ops.h"
#include "registry_ops.h"

namespace lattix::dex::uninstall {
namespace {

namespace fs = std::filesystem;

// A folder with a random suffix, removed with its contents when the test ends. The removal takes
// an error code so that the destructor does not throw.
class TempDir {
 public:
  TempDir()
      : path_(fs::temp_directory_path() /
              ("uninstall-dex-" + std::to_string(std::random_device{}()))) {
    fs::create_directory(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

// Places one link to a folder and one to a file inside the tree; both targets lie outside it and
// must survive.
TEST(RemoveFolderTree, DeletesEverythingBelowButNotWhatLinksPointTo) {
  TempDir temp;
  fs::path module = temp.path() / "Talvora" / "dex";
  fs::path outside = temp.path() / "outside";
  fs::create_directories(module / "sub" / "deeper");
  fs::create_directories(outside / "data");
  std::ofstream(module / "AMdexMain.so") << "x";
  std::ofstream(module / "sub" / "a.txt") << "x";
  std::ofstream(module / "sub" / "deeper" / "b.txt") << "x";
  std::ofstream(outside / "data" / "keep.txt") << "x";
  std::ofstream(outside / "keep-too.txt") << "x";
  fs::create_directory_symlink(outside, module / "sub" / "to-outside");
  fs::create_symlink(outside / "keep-too.txt", module / "file-link");

  RemoveFolderTree(module.string());

  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(module)));
  EXPECT_TRUE(fs::exists(temp.path() / "Talvora"));
  EXPECT_TRUE(fs::exists(outside / "data" / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "keep-too.txt"));
}

TEST(RemoveFolderTree, AMissingFolderIsNothingToDo) {
  TempDir temp;
  RemoveFolderTree((temp.path() / "missing").string());
  EXPECT_TRUE(fs::is_directory(temp.path()));
}

// Children are listed in set order, a, b, c, so the refused key sits between two that can go.
// Deleting a key shifts the later indexes down: once a is gone, index 0 is b, and a walk that kept
// asking for index 0 would meet b forever.
TEST(DeleteRegistryTree, GivesUpAKeyThatCannotBeDeleted) {
  std::set<std::string> keys = {"U", "U\\a", "U\\b", "U\\c"};
  int enumerations = 0;
  RegistryTreeAccess registry{
      [&](std::string_view key) { return keys.count(std::string(key)) != 0; },
      [&](std::string_view key, std::size_t index) -> std::optional<std::string> {
        // A walk that repeats itself is cut off here and caught below.
        if (++enumerations > 100 || key != "U") return std::nullopt;
        for (const std::string &each : keys) {
          // The index drops only for children of U: with index 1, U\a lowers it to 0 and U\b is
          // returned as "b".
          if (each.starts_with("U\\") && index-- == 0) return each.substr(2);
        }
        return std::nullopt;
      },
      [&](std::string_view key) {
        // U\b is always refused, and U as long as another key remains, as a registry key with
        // subkeys would be.
        if (key == "U\\b" || (key == "U" && keys.size() > 1)) return false;
        keys.erase(std::string(key));
        return true;
      },
  };
  DeleteRegistryTree(registry, "U");
  // U\c is gone although it came after the refused key; U stays because U\b does.
  EXPECT_EQ(keys, (std::set<std::string>{"U", "U\\b"}));
  EXPECT_LT(enumerations, 10);
}

}  // namespace
}  // namespace lattix::dex::uninstall
