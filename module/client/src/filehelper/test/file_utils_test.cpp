#include "file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/known_folders.h"

namespace lattix::dex {
namespace {
namespace fs = std::filesystem;
using platform::ErrorKind;
using testing::FailureKind;

class FileUtils : public ::testing::Test {
 protected:
  // The path of relative ('/' between its parts) in the system's own form.
  std::string At(const std::string &relative) const {
    return (root_ / fs::path(relative).make_preferred()).string();
  }
  void Put(const std::string &relative, const std::string &content) const {
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  std::string Content(const std::string &relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  lattix::testing::ScopedTempFolder root_{"filehelper"};
};

TEST_F(FileUtils, WriteLeavesExactlyTheNewContent) {
  const std::string binary("a\0b\xff\n", 5);
  const std::string large(200000, 'x');  // many chunks
  ASSERT_EQ(WriteWholeFile(At("f"), large), 0);
  EXPECT_EQ(Content("f"), large);
  ASSERT_EQ(WriteWholeFile(At("f"), binary), 0);  // shorter: the old tail must go
  EXPECT_EQ(Content("f"), binary);
  ASSERT_EQ(WriteWholeFile(At("f"), ""), 0);
  EXPECT_EQ(fs::file_size(At("f")), 0u);
}

TEST_F(FileUtils, CopyLeavesExactlyTheSource) {
  const std::string content = std::string("a\0b\xff\n", 5) + std::string(200000, 'x');
  Put("source", content);
  Put("target", std::string(300000, 'o'));  // longer: the old tail must go
  EXPECT_EQ(FailureKind(CopyWholeFile(At("source"), At("target"))), std::nullopt);
  EXPECT_EQ(Content("target"), content);
}

// A source that cannot be opened counts as empty: the target is still written.
TEST_F(FileUtils, ASourceThatCannotBeOpenedIsCopiedAsEmpty) {
  fs::create_directory(At("dir"));
  Put("f", "keep");
  const std::string cut = At("f") + std::string("\0x", 2);  // must not reach "f"
  for (const std::string &source : {At("missing"), At("dir"), cut}) {
    Put("target", "old");
    EXPECT_EQ(FailureKind(CopyWholeFile(source, At("target"))), ErrorKind::kSourceNotOpened)
        << source;
    EXPECT_EQ(Content("target"), "") << source;
  }
}

TEST_F(FileUtils, FailuresAreValues) {
  fs::create_directory(At("dir"));
  EXPECT_EQ(WriteWholeFile(At("dir"), "x"), -1);
  EXPECT_EQ(WriteWholeFile(At("no/such/folder/f"), "x"), -1);
  EXPECT_EQ(WriteWholeFile("", "x"), -1);
  // A NUL would cut the path short: "f\0x" must not reach "f".
  Put("f", "keep");
  const std::string cut = At("f") + std::string("\0x", 2);
  EXPECT_EQ(WriteWholeFile(cut, "new"), -1);
  EXPECT_EQ(FailureKind(CopyWholeFile(At("f"), cut)), ErrorKind::kTargetNotOpened);
  EXPECT_EQ(Content("f"), "keep");
}

#ifndef _WIN32  // a device file and a link to it
TEST_F(FileUtils, ASourceThatIsNoRegularFileIsRefusedNotRead) {
  fs::create_symlink("/dev/zero", At("zero"));
  Put("target", "keep");
  EXPECT_EQ(FailureKind(CopyWholeFile("/dev/zero", At("target"))), ErrorKind::kNotRegularFile);
  EXPECT_EQ(FailureKind(CopyWholeFile(At("zero"), At("target"))), ErrorKind::kNotRegularFile);
  EXPECT_EQ(Content("target"), "keep");
}
#endif

TEST_F(FileUtils, CreateFolderChainBuildsEveryPartFromTheRoot) {
  EXPECT_TRUE(CreateFolderChain(At("a/b/c")));
  EXPECT_TRUE(fs::is_directory(At("a/b/c")));
  EXPECT_TRUE(CreateFolderChain(At("a/b/c")));  // existing is fine
  EXPECT_TRUE(CreateFolderChain(At("t/")));     // a trailing separator
  EXPECT_TRUE(fs::is_directory(At("t")));
  EXPECT_TRUE(CreateFolderChain(std::string(1, platform::kPathSeparator)));  // the root
}

TEST_F(FileUtils, CreateFolderChainFailsOnEmptyPartsAndBlockedParts) {
  Put("file", "");
  EXPECT_FALSE(CreateFolderChain(At("x//y")));
  EXPECT_FALSE(fs::exists(At("x/y")));
#ifndef _WIN32  // two separators begin a network path on Windows
  EXPECT_FALSE(CreateFolderChain("/" + At("double-root")));
  EXPECT_FALSE(fs::exists(At("double-root")));
#endif
  EXPECT_FALSE(CreateFolderChain(At("file/sub")));
  EXPECT_FALSE(CreateFolderChain(""));
}

TEST_F(FileUtils, DeleteOneFileLeavesAFolderOfThatName) {
  Put("plain", "p");
  fs::create_directory(At("folder"));
  DeleteOneFile(At("folder"));
  EXPECT_TRUE(fs::exists(At("folder")));
  DeleteOneFile(At("plain"));
  EXPECT_FALSE(fs::exists(At("plain")));
  DeleteOneFile(At("missing"));  // no complaint
}

}  // namespace
}  // namespace lattix::dex
