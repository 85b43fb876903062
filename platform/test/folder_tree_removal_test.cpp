#include "platform/folder_tree_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "lattix_test/needs_root.h"
#include "lattix_test/tree_fixture.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

class FolderTreeRemoval : public testing::TreeFixture {
 protected:
  FolderTreeRemoval() : TreeFixture("tree-removal") {}

  // Puts a link to the outside folder where the folder at relative was, the folder moved away.
  void SwapForLink(const fs::path &folder) const {
    std::error_code ignored;
    fs::rename(folder, temp_ / ("moved-" + folder.filename().string()), ignored);
    fs::create_directory_symlink(temp_ / "outside", folder, ignored);
  }
};

#ifndef _WIN32  // std::filesystem makes no links with MinGW
TEST_F(FolderTreeRemoval, AFolderSwappedForALinkJustBeforeItIsEnteredIsNotFollowed) {
  PutOutside();
  Put("tree/a/f");
  Put("tree/a/b/f");
  Put("tree/c/f");
  int probes = 0;
  RemoveFolderTree(temp_ / "tree", [&](const fs::path &folder) {
    ++probes;
    SwapForLink(folder);
  });

  EXPECT_GE(probes, 2);  // a and c at least; b went with the moved a
  ExpectOutsideUntouched();
  EXPECT_FALSE(Exists("tree"));  // the planted links went as links
  EXPECT_TRUE(Exists("moved-a/b/f"));
  EXPECT_TRUE(Exists("moved-c/f"));
}

TEST_F(FolderTreeRemoval, LinksAreDeletedAsLinksTheGivenPathIncluded) {
  PutOutside();
  Put("tree/f");
  fs::create_directory_symlink(temp_ / "outside", temp_ / "tree/to-outside");
  fs::create_symlink(temp_ / "outside/sentinel", temp_ / "tree/file-link");
  fs::create_symlink(temp_ / "missing", temp_ / "tree/dangling");
  fs::create_directory_symlink(temp_ / "outside", temp_ / "link");

  RemoveFolderTree(temp_ / "tree");
  RemoveFolderTree(temp_ / "link");

  EXPECT_FALSE(Exists("tree"));
  EXPECT_FALSE(Exists("link"));
  ExpectOutsideUntouched();
}

TEST_F(FolderTreeRemoval, ATreeDeeperThanTheLimitStopsThereAndKeepsNoDescriptor) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  fs::path deepest = "tree";
  for (std::size_t level = 0; level < kFolderTreeMaxDepth + 20; ++level) deepest /= "d";
  Put(deepest / "f");
  Put("tree/d/shallow");
  const auto before = open_descriptors();

  RemoveFolderTree(temp_ / "tree");

  EXPECT_EQ(open_descriptors(), before);
  EXPECT_FALSE(Exists("tree/d/shallow"));
  EXPECT_TRUE(Exists(deepest / "f"));  // below the limit: left, with the folders holding it
  // The level at the limit was emptied of what it could reach; the one below it was not entered.
  fs::path at_limit = "tree";
  for (std::size_t level = 0; level < kFolderTreeMaxDepth; ++level) at_limit /= "d";
  EXPECT_TRUE(Exists(at_limit / "d"));
}

// Another file system mounted inside the tree is never entered: what it holds stays. The mount
// is made in a child with a mount namespace of its own; its exit code says what it saw.
TEST_F(FolderTreeRemoval, AFileSystemMountedInsideIsNotEntered) {
  if (::geteuid() != 0) LATTIX_SKIP_NEEDS_ROOT("to mount a file system inside the tree");
  Put("tree/f");
  fs::create_directories(temp_ / "tree/mounted");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string mounted = (temp_ / "tree/mounted").string();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mounted.c_str(), "tmpfs", 0, nullptr) != 0) {
      ::_exit(2);
    }
    Put("tree/mounted/kept");
    RemoveFolderTree(temp_ / "tree");
    ::_exit(Exists("tree/mounted/kept") && !Exists("tree/f") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the mounted file system was entered";
}
#endif

TEST_F(FolderTreeRemoval, DeletesEverythingBelowAndTheFolderItselfButNoFileNamedAsIt) {
  Put("top/dex/AMdexMain.so");
  Put("top/dex/sub/deeper/b.txt");
  fs::create_directories(temp_ / "top/dex/empty");
  Put("plain");

  RemoveFolderTree(temp_ / "top/dex");
  RemoveFolderTree(temp_ / "plain");
  RemoveFolderTree(temp_ / "missing");

  EXPECT_FALSE(Exists("top/dex"));
  EXPECT_TRUE(Exists("top"));
  EXPECT_TRUE(Exists("plain"));
}

}  // namespace
}  // namespace lattix::platform
