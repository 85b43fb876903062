/*
 * Exercises the file deletion at two levels. DeleteFileWithRetry runs against a scripted delete
 * function and a recorded pause, so the ten-attempt case passes without any real waiting, while
 * DeleteOneFile runs against real entries in a temporary folder. The scripted deleter counts
 * attempts and collects pauses, and the tests compare both with what each outcome calls for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_ops.h"
#include "lattix_test/scoped_temp_folder.h"

namespace lattix::local_uninstall {
namespace {

using std::chrono::milliseconds;

struct ScriptedDeleter {
  std::vector<DeleteOutcome> answers;  // the last one repeats
  int attempts = 0;
  std::vector<milliseconds> pauses;

  bool Run() {
    return DeleteFileWithRetry(
        "/x",
        [this](const std::string &) {
          // Clamped to the last answer: a script of one kAccessDenied uses index 0 for all ten
          // attempts.
          DeleteOutcome outcome = answers[std::min<std::size_t>(attempts, answers.size() - 1)];
          ++attempts;
          return outcome;
        },
        [this](milliseconds pause) { pauses.push_back(pause); });
  }
};

TEST(DeleteFileWithRetry, OnlyAccessDeniedIsTriedAgainTenTimesAtMost) {
  struct Case {
    std::vector<DeleteOutcome> answers;
    bool deleted;
    int attempts;
  } cases[] = {
      {{DeleteOutcome::kDeleted}, true, 1},
      {{DeleteOutcome::kFailed}, false, 1},
      {{DeleteOutcome::kAccessDenied, DeleteOutcome::kAccessDenied, DeleteOutcome::kDeleted},
       true,
       3},
      {{DeleteOutcome::kAccessDenied, DeleteOutcome::kFailed}, false, 2},
      {{DeleteOutcome::kAccessDenied}, false, 10},
  };
  for (const Case &c : cases) {
    ScriptedDeleter deleter{c.answers};
    EXPECT_EQ(deleter.Run(), c.deleted);
    EXPECT_EQ(deleter.attempts, c.attempts);
    // 200 ms after each denied attempt but the last.
    std::size_t denied_pauses = static_cast<std::size_t>(c.attempts - 1);
    // Ten denied attempts give nine pauses, and a single attempt gives an empty list.
    EXPECT_EQ(deleter.pauses, std::vector<milliseconds>(denied_pauses, kFileDeletePause));
  }
}

TEST(DeleteOneFile, DeletesFilesAndLinksButNeverAFolder) {
  namespace fs = std::filesystem;
  lattix::testing::ScopedTempFolder temp("uninstall-local");
  const fs::path &dir = temp.path();
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(DeleteOneFile((dir / "file").string()), DeleteOutcome::kDeleted);
#ifndef _WIN32  // std::filesystem makes no links with MinGW
  // The link points at a folder, so following it would reach the folder; the last check shows that
  // the folder survived.
  fs::create_symlink(dir / "folder", dir / "link");
  EXPECT_EQ(DeleteOneFile((dir / "link").string()), DeleteOutcome::kDeleted);
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
#endif
  // The folder is empty, so a plain std::filesystem::remove would have deleted it; the refusal has
  // to come from DeleteOneFile itself.
  EXPECT_EQ(DeleteOneFile((dir / "folder").string()), DeleteOutcome::kFailed);
  EXPECT_EQ(DeleteOneFile((dir / "missing").string()), DeleteOutcome::kFailed);
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

}  // namespace
}  // namespace lattix::local_uninstall
