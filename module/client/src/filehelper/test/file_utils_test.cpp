#include "file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace lattix::dex {
namespace {
namespace fs = std::filesystem;

class FileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("filehelper-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(root_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string At(const std::string &relative) const { return (root_ / relative).string(); }
  void Put(const std::string &relative, const std::string &content) const {
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }

  fs::path root_;
};

TEST_F(FileUtils, WriteLeavesExactlyTheNewContent) {
  const std::string binary("a\0b\xff\n", 5);
  const std::string large(200000, 'x');  // many chunks
  ASSERT_EQ(WriteWholeFile(At("f"), large), 0);
  EXPECT_EQ(ReadWholeFile(At("f")), large);
  ASSERT_EQ(WriteWholeFile(At("f"), binary), 0);  // shorter: the old tail must go
  EXPECT_EQ(ReadWholeFile(At("f")), binary);
  ASSERT_EQ(WriteWholeFile(At("f"), ""), 0);
  EXPECT_EQ(fs::file_size(At("f")), 0u);
}

TEST_F(FileUtils, FailuresAreValues) {
  fs::create_directory(At("dir"));
  EXPECT_EQ(ReadWholeFile(At("missing")), "");
  EXPECT_EQ(ReadWholeFile(At("dir")), "");
  EXPECT_EQ(WriteWholeFile(At("dir"), "x"), -1);
  EXPECT_EQ(WriteWholeFile(At("no/such/folder/f"), "x"), -1);
  EXPECT_EQ(WriteWholeFile("", "x"), -1);
  // A NUL would cut the path short: "f\0x" must not reach "f".
  Put("f", "keep");
  const std::string cut = At("f") + std::string("\0x", 2);
  EXPECT_EQ(WriteWholeFile(cut, "new"), -1);
  EXPECT_EQ(ReadWholeFile(cut), "");
  EXPECT_EQ(ReadWholeFile(At("f")), "keep");
}

TEST_F(FileUtils, CreateFolderChainBuildsEveryPartFromTheRoot) {
  EXPECT_TRUE(CreateFolderChain(At("a/b/c")));
  EXPECT_TRUE(fs::is_directory(At("a/b/c")));
  EXPECT_TRUE(CreateFolderChain(At("a/b/c")));  // existing is fine
  EXPECT_TRUE(CreateFolderChain(At("t/")));     // a trailing separator
  EXPECT_TRUE(fs::is_directory(At("t")));
  EXPECT_TRUE(CreateFolderChain("/"));
}

TEST_F(FileUtils, CreateFolderChainFailsOnEmptyPartsAndBlockedParts) {
  Put("file", "");
  EXPECT_FALSE(CreateFolderChain(At("x//y")));
  EXPECT_FALSE(fs::exists(At("x/y")));
  EXPECT_FALSE(CreateFolderChain("/" + At("double-root")));  // begins with two separators
  EXPECT_FALSE(fs::exists(At("double-root")));
  EXPECT_FALSE(CreateFolderChain(At("file/sub")));
  EXPECT_FALSE(CreateFolderChain(""));
}

TEST_F(FileUtils, DeleteFolderTreeRemovesAllButWhatLinksPointAt) {
  fs::create_directories(At("outside/inner"));
  Put("outside/kept", "k");
  Put("outside/inner/kept", "k");
  fs::create_directories(At("tree/a/b"));
  fs::create_directories(At("tree/empty"));
  Put("tree/f", "1");
  Put("tree/a/f", "2");
  Put("tree/a/b/f", "3");
  fs::create_directory_symlink(root_ / "outside", root_ / "tree/a/link");
  fs::create_symlink(root_ / "outside/kept", root_ / "tree/filelink");

  DeleteFolderTree(At("tree"));

  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_TRUE(fs::exists(At("outside/kept")));
  EXPECT_TRUE(fs::exists(At("outside/inner/kept")));
}

TEST_F(FileUtils, DeletionsLeaveWhatIsNotTheirs) {
  Put("plain", "p");
  fs::create_directory(At("folder"));
  DeleteFolderTree(At("plain"));  // a file named as the tree stays
  EXPECT_TRUE(fs::exists(At("plain")));
  DeleteOneFile(At("folder"));  // a folder named as a file stays
  EXPECT_TRUE(fs::exists(At("folder")));
  DeleteOneFile(At("plain"));
  EXPECT_FALSE(fs::exists(At("plain")));
  DeleteOneFile(At("missing"));  // no complaint
}

}  // namespace
}  // namespace lattix::dex
