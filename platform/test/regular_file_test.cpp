/*
 * Checks the calls that read, write, copy and delete a file only when it is a regular one. Each
 * test works in a temporary folder and tries ordinary files beside folders, links, devices, FIFOs
 * and odd paths, then looks at the error kind and at what is left on disk. Calls that might block
 * on a FIFO run through std::async with a time limit; when it passes, the test opens the other end
 * itself so that the call can return.
 */
#include "platform/regular_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_temp_folder.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FailureKind;

TEST(ReadRegularFile, ReadsTheWholeFile) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  // The length 5 is given because the literal holds a NUL, where a plain conversion would stop.
  // The long tail makes the content too large for one small buffer.
  const std::string content = std::string("a\0b\xff\n", 5) + std::string(200000, 'x');
  std::ofstream(temp / "f", std::ios::binary) << content;
  std::ofstream(temp / "empty", std::ios::binary).flush();
  std::vector<std::string> names = {"f"};
#ifndef _WIN32  // std::filesystem makes no links with MinGW
  fs::create_symlink(temp / "f", temp / "link");
  // Reading follows a link to a regular file, in contrast to DeleteRegularFile, which leaves links
  // alone.
  names.push_back("link");
#endif

  for (const std::string &name : names) {
    const Expected<std::string> read = ReadRegularFile((temp / name).string());
    ASSERT_TRUE(read) << name << ": " << read.error().what;
    EXPECT_EQ(*read, content) << name;
  }
  // The fallback text keeps a failed read apart from an empty file that was read successfully.
  EXPECT_EQ(ReadRegularFile((temp / "empty").string()).value_or("failed"), "");
}

TEST(ReadRegularFile, AFileThatCannotBeOpenedIsNoContent) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  std::ofstream(temp / "f") << "x";
  // The last path has a NUL after the name of an existing file. Passed on as a C string it would
  // end there and open f, so it must be refused first.
  for (const std::string &path : {(temp / "missing").string(), temp.path().string(),
                                  std::string(), (temp / "f").string() + std::string("\0x", 2)}) {
    EXPECT_EQ(FailureKind(ReadRegularFile(path)), ErrorKind::kFailed) << path;
  }
  // Says which file.
  const Expected<std::string> missing = ReadRegularFile((temp / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().what.find((temp / "missing").string()), std::string::npos)
      << missing.error().what;
}

// A device: POSIX's endless zero device, Windows' null device in both its spellings.
TEST(ReadRegularFile, RefusesDevices) {
#ifdef _WIN32
  const std::vector<std::string> devices = {"NUL", "\\\\.\\NUL"};
#else
  lattix::testing::ScopedTempFolder temp("regular-file");
  // The link has a harmless name of its own: what counts is the kind of file it leads to.
  fs::create_symlink("/dev/zero", temp / "zero");
  const std::vector<std::string> devices = {"/dev/zero", (temp / "zero").string()};
#endif
  for (const std::string &path : devices) {
    EXPECT_EQ(FailureKind(ReadRegularFile(path)), ErrorKind::kNotRegularFile) << path;
  }
}

#ifndef _WIN32
TEST(ReadRegularFile, RefusesAFifoWithoutWaitingForAWriter) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  const std::string fifo = (temp / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits until someone opens it for writing, so the call runs
  // on another thread.
  auto read = std::async(std::launch::async, [&] { return FailureKind(ReadRegularFile(fifo)); });
  if (read.wait_for(10s) != std::future_status::ready) {
    // Let a reader that waits for a writer go, so the test ends; it has failed already.
    ADD_FAILURE() << "the read waited for a writer";
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_EQ(read.get(), ErrorKind::kNotRegularFile);
}
#endif

TEST(WriteRegularFile, LeavesExactlyTheNewContent) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  const std::string path = (temp / "f").string();
  ASSERT_TRUE(WriteRegularFile(path, std::string(200000, 'x')));
  // The length keeps the NUL, so three bytes replace the 200000.
  ASSERT_TRUE(WriteRegularFile(path, std::string("a\0b", 3)));  // shorter: the old tail goes
  EXPECT_EQ(ReadRegularFile(path).value_or(""), std::string("a\0b", 3));
  EXPECT_FALSE(WriteRegularFile((temp / "missing/f").string(), "x"));
  EXPECT_FALSE(WriteRegularFile(temp.path().string(), "x"));
  EXPECT_FALSE(WriteRegularFile("", "x"));
  // Cut at the NUL this would name f itself, which exists, and the write would succeed.
  EXPECT_FALSE(WriteRegularFile(path + std::string("\0x", 2), "x"));
#ifdef _WIN32
  // Not UTF-8: a lossy conversion would make a file of another name.
  EXPECT_FALSE(WriteRegularFile((temp / "bad").string() + "\xff\xfe", "x"));
  // Only f is in the folder, so none of the refused writes left a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
#endif
}

TEST(WriteRegularFile, NeverWritesToADevice) {
#ifdef _WIN32
  EXPECT_FALSE(WriteRegularFile("NUL", "x"));
#else
  // A plain write to this device would succeed, so a failure shows that the kind of file was
  // checked.
  EXPECT_FALSE(WriteRegularFile("/dev/null", "x"));
#endif
}

#ifndef _WIN32
TEST(WriteRegularFile, RefusesAFifoWithoutWaitingForAReader) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  const std::string fifo = (temp / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto write = std::async(std::launch::async, [&] { return WriteRegularFile(fifo, "x"); });
  if (write.wait_for(10s) != std::future_status::ready) {
    // Let a writer that waits for a reader go, so the test ends; it has failed already.
    ADD_FAILURE() << "the write waited for a reader";
    // Opens the reading end without waiting, which lets the blocked open of the writer finish.
    close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  }
  EXPECT_FALSE(write.get());
}
#endif

std::string Content(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  // Reads without ReadRegularFile, so the checks on copies and deletions do not rest on the code
  // under test. A file that cannot be opened gives an empty text.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CopyRegularFile, TheTargetHoldsExactlyTheSource) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  // Several pieces and a short last one.
  const std::string content = std::string("a\0b\xff\n", 5) + std::string(200000, 'x');
  std::ofstream(temp / "f", std::ios::binary) << content;
  std::vector<std::string> names = {"f"};
#ifndef _WIN32
  fs::create_symlink(temp / "f", temp / "link");
  names.push_back("link");
#endif
  for (const std::string &name : names) {
    // 300000 bytes against the 200005 of the source: if the target were not cut, a tail of o would
    // remain.
    std::ofstream(temp / "target", std::ios::binary) << std::string(300000, 'o');  // longer
    const Expected<void> copied =
        CopyRegularFile((temp / name).string(), (temp / "target").string());
    // The message is built on success too, and error() may be asked for only when the copy failed.
    EXPECT_TRUE(copied) << name << ": " << (copied ? "" : copied.error().what);
    EXPECT_EQ(Content(temp / "target"), content) << name;
  }
}

TEST(CopyRegularFile, ASourceThatCannotBeOpenedIsCopiedAsEmpty) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  fs::create_directory(temp / "folder");
  for (const char *source : {"missing", "folder"}) {
    // Written anew for each source, so the size 0 below comes from this copy and not from the one
    // before.
    std::ofstream(temp / "target") << "old";
    EXPECT_EQ(FailureKind(CopyRegularFile((temp / source).string(), (temp / "target").string())),
              ErrorKind::kSourceNotOpened)
        << source;
    // The call reports the failure and still empties the target. This differs from a source that
    // opens but is no regular file, where the target is kept.
    EXPECT_EQ(fs::file_size(temp / "target"), 0u) << source;
  }
}

// The target is opened only after the source was found to be a regular file.
TEST(CopyRegularFile, ASourceThatIsNoRegularFileIsRefusedAndTheTargetKept) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  std::ofstream(temp / "target") << "keep";
#ifdef _WIN32
  const std::vector<std::string> sources = {"NUL"};
#else
  const std::string fifo = (temp / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One source that has no end and one that would wait for a writer: neither may be read from at
  // all.
  const std::vector<std::string> sources = {"/dev/zero", fifo};
#endif
  for (const std::string &source : sources) {
    auto copy = std::async(std::launch::async,
                           [&] { return CopyRegularFile(source, (temp / "target").string()); });
    if (copy.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the copy waited on " << source;
#ifndef _WIN32
      // Only the FIFO can be released this way.
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
#endif
    }
    EXPECT_EQ(FailureKind(copy.get()), ErrorKind::kNotRegularFile) << source;
    EXPECT_EQ(Content(temp / "target"), "keep") << source;
  }
}

TEST(CopyRegularFile, ATargetThatIsNoRegularFileIsNotOpened) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  std::ofstream(temp / "f") << "x";
  const std::string source = (temp / "f").string();
  // A folder, a file in a folder that does not exist, and an empty name.
  std::vector<std::string> targets = {temp.path().string(), (temp / "missing/f").string(), ""};
#ifdef _WIN32
  targets.push_back("NUL");
#else
  targets.push_back("/dev/null");
  const std::string fifo = (temp / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  targets.push_back(fifo);  // no reader: opening must not wait for one
#endif
  for (const std::string &target : targets) {
    auto copy = std::async(std::launch::async, [&] { return CopyRegularFile(source, target); });
    if (copy.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the copy waited on " << target;
#ifndef _WIN32
      close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
#endif
    }
    // Links to regular files aside, one kind covers the whole list: a target that cannot be opened
    // and one that is refused look the same to the caller.
    EXPECT_EQ(FailureKind(copy.get()), ErrorKind::kTargetNotOpened) << target;
  }
  // None of the refused copies may have touched the source.
  EXPECT_EQ(Content(temp / "f"), "x");
}

// Cutting the target first would leave the one file empty.
TEST(CopyRegularFile, OneFileUnderTwoNamesKeepsItsContent) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  std::ofstream(temp / "f") << "content";
  // The same path, a hard link and a symbolic link: comparing path texts would recognise only the
  // first.
  std::vector<fs::path> targets = {temp / "f"};
#ifndef _WIN32
  fs::create_hard_link(temp / "f", temp / "hard");
  targets.push_back(temp / "hard");
  fs::create_symlink(temp / "f", temp / "link");
  targets.push_back(temp / "link");
#endif
  for (const fs::path &target : targets) {
    EXPECT_EQ(FailureKind(CopyRegularFile((temp / "f").string(), target.string())),
              ErrorKind::kSameFile)
        << target;
    // Checked after each target, since all of them lead to the one file.
    EXPECT_EQ(Content(temp / "f"), "content") << target;
  }
}

TEST(DeleteRegularFile, RemovesARegularFileAndNothingElse) {
  lattix::testing::ScopedTempFolder temp("regular-file");
  std::ofstream(temp / "plain") << "p";
  std::ofstream(temp / "pointed-at") << "t";
  fs::create_directory(temp / "folder");
  // Names for which the deletion must fail, including one that does not exist.
  std::vector<std::string> kept = {"folder", "missing"};
#ifndef _WIN32
  fs::create_symlink(temp / "pointed-at", temp / "link");
  fs::create_symlink("/dev/null", temp / "device-link");
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
  kept.insert(kept.end(), {"link", "device-link", "fifo"});
  // Making a device node takes root, so this case is added only then.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod((temp / "device").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
    kept.push_back("device");
  }
#endif
  EXPECT_TRUE(DeleteRegularFile((temp / "plain").string()));
  EXPECT_FALSE(fs::exists(temp / "plain"));
  for (const std::string &name : kept) {
    // symlink_status looks at the name itself, so a link counts as there whatever it points to.
    // For missing this is false, and it must stay false.
    const bool was_there = fs::exists(fs::symlink_status(temp / name));
    EXPECT_FALSE(DeleteRegularFile((temp / name).string())) << name;
    EXPECT_EQ(fs::exists(fs::symlink_status(temp / name)), was_there) << name;
  }
  // The refused deletion of the link did not reach the file behind it either.
  EXPECT_EQ(Content(temp / "pointed-at"), "t");
  EXPECT_FALSE(DeleteRegularFile(""));
  // Cut at the NUL this would name an existing file, which the last check shows to be still there.
  EXPECT_FALSE(DeleteRegularFile((temp / "pointed-at").string() + std::string("\0x", 2)));
  EXPECT_TRUE(fs::exists(temp / "pointed-at"));
}

}  // namespace
}  // namespace lattix::platform
