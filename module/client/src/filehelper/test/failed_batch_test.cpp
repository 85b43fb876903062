#include "failed_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lattix_test/scoped_temp_folder.h"
#include "platform/file_system_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace lattix::dex {
namespace {
namespace fs = std::filesystem;

class FailedBatchTest : public ::testing::Test {
 protected:
  std::string At(const std::string &relative) const {
    return (root_ / fs::path(relative).make_preferred()).string();
  }
  void Put(const std::string &relative, const std::string &content = "x") const {
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << content;
  }
  bool Has(const std::string &relative) const {
    return fs::exists(fs::symlink_status(At(relative)));
  }

  lattix::testing::ScopedTempFolder root_{"failed-batch"};
};

// Targets that were there before the run, and a user's documents outside the work folder,
// survive; what the run wrote goes.
TEST_F(FailedBatchTest, OnlyTargetsThisRunWroteGo) {
  for (const char *name : {"user/a", "user/b", "user/c", "target/a", "target/b", "target/c"}) {
    Put(name);
  }
  RemoveFailedBatch({At("user"), At("target"), ""}, {{"a", "b", "c"}, {"a", "b"}, {}},
                    At("dex_tmp"));
  EXPECT_FALSE(Has("target/a"));
  EXPECT_FALSE(Has("target/b"));
  EXPECT_TRUE(Has("target/c"));  // never written by this run
  for (const char *name : {"user/a", "user/b", "user/c"}) EXPECT_TRUE(Has(name)) << name;
}

// Sources go only from inside the work folder, as real paths see it: text that merely begins
// with the work folder's path, or a work folder that is a link, does not count.
TEST_F(FailedBatchTest, SourcesGoOnlyFromInsideTheWorkFolder) {
  struct Case {
    const char *name;
    const char *ddir;  // where the sources lie; the work folder is dex_tmp unless given
    const char *work_folder;
    bool removed;
  };
  std::vector<Case> cases = {
      {"the work folder", "dex_tmp", "dex_tmp", true},
      {"a folder inside it", "dex_tmp/sub", "dex_tmp", true},
      {"a name that only begins with it", "dex_tmp2", "dex_tmp", false},
      {"a way out through ..", "dex_tmp/../user", "dex_tmp", false},
      {"a user's folder", "user", "dex_tmp", false},
      {"no work folder known", "dex_tmp", "", false},
  };
#ifndef _WIN32  // std::filesystem makes no links with MinGW
  cases.push_back({"reached through a link", "link-to-work", "dex_tmp", true});
  cases.push_back({"a work folder that is a link", "user", "work-link", false});
#endif
  for (const Case &one : cases) {
    SCOPED_TRACE(one.name);
    fs::remove_all(root_.path() / "x");  // a fresh tree per case under x/
    fs::create_directories(root_.path() / "x" / "dex_tmp" / "sub");
    fs::create_directories(root_.path() / "x" / "dex_tmp2");
    fs::create_directories(root_.path() / "x" / "user");
#ifndef _WIN32
    fs::create_directory_symlink(root_.path() / "x" / "dex_tmp",
                                 root_.path() / "x" / "link-to-work");
    fs::create_directory_symlink(root_.path() / "x" / "user", root_.path() / "x" / "work-link");
#endif
    const std::string ddir = std::string("x/") + one.ddir;
    Put(ddir + "/a");
    Put(ddir + "/b");
    const std::string work =
        *one.work_folder == '\0' ? "" : At(std::string("x/") + one.work_folder);
    RemoveFailedBatch({At(ddir), At("x/target"), ""}, {{"a", "b"}, {}, {}}, work);
    EXPECT_EQ(Has(ddir + "/a"), !one.removed);
    EXPECT_EQ(Has(ddir + "/b"), !one.removed);
  }
}

// Inside the work folder too, only regular files go, and never a source that was refused or could
// not be opened.
TEST_F(FailedBatchTest, OnlyRegularFilesGoAndNeverAnUnreadSource) {
  Put("dex_tmp/a");
  Put("dex_tmp/refused");
  Put("dex_tmp/unopened");
  Put("dex_tmp/not-listed");
  Put("user/document", "mine");
  fs::create_directory(At("dex_tmp/folder"));
  std::vector<std::string> names = {"a", "refused", "unopened", "folder", "missing"};
  std::vector<std::string> kept = {"dex_tmp/refused", "dex_tmp/unopened", "dex_tmp/folder",
                                   "dex_tmp/not-listed"};
#ifndef _WIN32
  fs::create_symlink(At("user/document"), At("dex_tmp/link"));
  ASSERT_EQ(mkfifo(At("dex_tmp/fifo").c_str(), 0600), 0);
  names.insert(names.end(), {"link", "fifo"});
  kept.insert(kept.end(), {"dex_tmp/link", "dex_tmp/fifo"});
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(At("dex_tmp/device").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
    names.push_back("device");
    kept.push_back("dex_tmp/device");
  }
#endif
  RemoveFailedBatch({At("dex_tmp"), At("target"), ""}, {names, {}, {"refused", "unopened"}},
                    At("dex_tmp"));
  EXPECT_FALSE(Has("dex_tmp/a"));
  for (const std::string &name : kept) EXPECT_TRUE(Has(name)) << name;
  std::ifstream document(At("user/document"));
  std::string content;
  document >> content;
  EXPECT_EQ(content, "mine");
}

}  // namespace
}  // namespace lattix::dex
