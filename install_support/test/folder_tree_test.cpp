#include "install_support/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lattix_test/tree_fixture.h"

namespace lattix::install_support {
namespace {

namespace fs = std::filesystem;

class FolderTree : public lattix::testing::TreeFixture {
 protected:
  FolderTree() : TreeFixture("folder-tree") {}
};

TEST_F(FolderTree, DeletesEverythingBelowAndTheFolderItself) {
  Put("Talvora/dex/AMdexMain.so");
  Put("Talvora/dex/sub/a.txt");
  Put("Talvora/dex/sub/deeper/b.txt");
  fs::create_directories(temp_ / "Talvora/dex/empty");

  DeleteFolderTree((temp_ / "Talvora/dex").string());

  EXPECT_FALSE(Exists("Talvora/dex"));
  EXPECT_TRUE(Exists("Talvora"));
}

#ifndef _WIN32  // std::filesystem makes no links with MinGW
TEST_F(FolderTree, LinksInsideAreDeletedAsLinks) {
  PutOutside();
  Put("tree/f");
  fs::create_directories(temp_ / "tree/a/b");
  fs::create_directory_symlink(temp_ / "outside", temp_ / "tree/a/to-outside");
  fs::create_symlink(temp_ / "outside/sentinel", temp_ / "tree/file-link");

  DeleteFolderTree((temp_ / "tree").string());

  EXPECT_FALSE(Exists("tree"));
  ExpectOutsideUntouched();
}

TEST_F(FolderTree, ALinkNamedAsTheFolderGoesAsALinkAndWhatItPointsToStays) {
  PutOutside();
  fs::create_directory_symlink(temp_ / "outside", temp_ / "link");

  DeleteFolderTree((temp_ / "link").string());

  EXPECT_FALSE(Exists("link"));
  ExpectOutsideUntouched();
}
#endif

TEST(IsRootOrWholeDrive, NamesRootsDrivesAndTheCurrentFolderOnly) {
#ifdef _WIN32
  for (const char *path : {"C:", "C:\\", "c:\\..", "\\", "Z:\\.", ".", "x\\.."}) {
    EXPECT_TRUE(IsRootOrWholeDrive(path)) << path;
  }
  for (const char *path : {"C:\\Program Files\\Talvora\\dex", "C:\\x", "x"}) {
    EXPECT_FALSE(IsRootOrWholeDrive(path)) << path;
  }
#else
  for (const char *path : {"/", "//", "/.", "/..", "/opt/..", ".", "x/.."}) {
    EXPECT_TRUE(IsRootOrWholeDrive(path)) << path;
  }
  for (const char *path : {"/opt/Talvora/dex", "/x", "x"}) {
    EXPECT_FALSE(IsRootOrWholeDrive(path)) << path;
  }
#endif
  EXPECT_FALSE(IsRootOrWholeDrive(""));
}

TEST_F(FolderTree, OnlyAFolderIsDeleted) {
  Put("plain");
  DeleteFolderTree((temp_ / "plain").string());  // a file named as the folder stays
  EXPECT_TRUE(Exists("plain"));
  DeleteFolderTree((temp_ / "missing").string());
  DeleteFolderTree("");
  DeleteFolderTree((temp_ / "plain").string() + std::string("\0x", 2));
  EXPECT_TRUE(Exists("plain"));
}

}  // namespace
}  // namespace lattix::install_support
