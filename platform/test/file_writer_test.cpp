/*
 * Checks that FileWriter puts a whole file with the asked mode at a name, or leaves the name as it
 * was. The order is Begin, Write, Commit: Begin already creates the file, at the name itself if
 * that is free and beside it if not, and a writer destroyed without Commit removes what it made.
 * WriteWholeFile is tested as the one-call form. The fixture gives each test its own folder and,
 * on POSIX, a umask of 0.
 */
#include "platform/file_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lattix_test/scoped_temp_folder.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The widest umask there is, so that only the writer decides the mode.
class ScopedUmask {
 public:
  // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, not to this object.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask &) = delete;
  ScopedUmask &operator=(const ScopedUmask &) = delete;

 private:
  mode_t previous_;
};

unsigned ModeOf(const fs::path &path) {
  struct stat info {};
  // lstat does not follow links, so a link at the path gives 0, as a missing file does, and
  // matches no mode expected here.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  // Drops the file type bits: 0100600 becomes 0600.
  return info.st_mode & 07777;
}
#endif

// A regular file (no link) with the mode. Windows keeps the mode as an access list, which this
// test does not read: there only the kind of file is checked.
void ExpectMode(const fs::path &path, unsigned mode, const char *when = "") {
#ifdef _WIN32
  (void)mode;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path << when;
#else
  EXPECT_EQ(ModeOf(path), mode) << path << when;
#endif
}

std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileWriterTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  // Declared first, so the mask is set before the folder is made and restored after the folder is
  // gone.
  ScopedUmask umask_{0};
#endif
  testing::ScopedTempFolder folder_;
  // Built from folder_, which must stay declared above it.
  const fs::path key_ = folder_ / "lattix-key.pem";
};

TEST_F(FileWriterTest, NewFileHasItsModeFromCreationEvenWithAnOpenUmask) {
  Expected<FileWriter> writer = FileWriter::Begin(key_.string(), 0600);
  ASSERT_TRUE(writer) << writer.error().what;
  EXPECT_EQ(writer->written_path(), key_.string());
  ExpectMode(key_, 0600, " before anything is written");
  ASSERT_TRUE(writer->Write("secret"));
  ASSERT_TRUE(writer->Commit());
  ExpectMode(key_, 0600);
  EXPECT_EQ(Contents(key_), "secret");
}

TEST_F(FileWriterTest, ExistingFileIsReplacedByANewFileWrittenBesideIt) {
  std::ofstream(key_) << "old";
  // The old file is open to everyone, so the 0600 checked at the end cannot come from it.
  fs::permissions(key_, fs::perms::all);
  Expected<FileWriter> writer = FileWriter::Begin(key_.string(), 0600);
  ASSERT_TRUE(writer) << writer.error().what;
  ASSERT_NE(writer->written_path(), key_.string());
  EXPECT_EQ(fs::path(writer->written_path()).parent_path(), folder_.path());
  ExpectMode(writer->written_path(), 0600, " before anything is written");
  ASSERT_TRUE(writer->Write("new"));
  EXPECT_EQ(Contents(key_), "old") << "the old file stays whole until the new one is in place";
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(Contents(key_), "new");
  ExpectMode(key_, 0600);
  // One entry: the name written beside the old file is gone after the commit.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32  // std::filesystem makes no links with MinGW
TEST_F(FileWriterTest, LinkPlantedAtTheNameIsReplacedAndItsTargetUntouched) {
  const fs::path target = folder_ / "target";
  const fs::path missing = folder_ / "missing";
  std::ofstream(target) << "sentinel";
  for (const fs::path &points_to : {target, missing}) {
    SCOPED_TRACE(points_to.string());
    // In the second round the key file of the first is still there, and create_symlink fails on a
    // name that exists.
    fs::remove(key_);
    fs::create_symlink(points_to, key_);
    ASSERT_TRUE(WriteWholeFile(key_.string(), "secret", 0600));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(key_)));
    ExpectMode(key_, 0600);
    EXPECT_EQ(Contents(key_), "secret");
    EXPECT_EQ(Contents(target), "sentinel");
    // The stream created the target with 0666 under the umask of 0, so a mode set through the link
    // would show.
    ExpectMode(target, 0666);
    // A file here would have been created through the dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
  }
}
#endif

TEST_F(FileWriterTest, UncommittedWriterLeavesNothingBehind) {
  {
    Expected<FileWriter> writer = FileWriter::Begin(key_.string(), 0600);
    ASSERT_TRUE(writer) << writer.error().what;
    ASSERT_TRUE(writer->Write("half a ke"));
  }
  // The name was free, so the unfinished file stood at the name itself and had to be removed.
  // Below, only the file beside the old one goes.
  EXPECT_FALSE(fs::exists(fs::symlink_status(key_)));

  std::ofstream(key_) << "old";
  {
    Expected<FileWriter> writer = FileWriter::Begin(key_.string(), 0600);
    ASSERT_TRUE(writer) << writer.error().what;
  }
  EXPECT_EQ(Contents(key_), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(FileWriterTest, AFileThatCannotBeMadeSaysWhichAndWhy) {
  const std::string path = (folder_ / "missing" / "f").string();
  const Expected<void> written = WriteWholeFile(path, "x", 0600);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().what.find(path), std::string::npos) << written.error().what;
  EXPECT_NE(written.error().native_code, 0);
  // The writer does not make missing parent folders.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace lattix::platform
