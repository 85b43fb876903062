/*
 * Checks the registry store through its public calls: reading, writing, listing, deleting,
 * importing and exporting keys in several hives. RegistryTest gives each test a folder of its own;
 * on POSIX a hive is a .reg file there, which tests also write by hand or compare byte for byte,
 * while on Windows it is a key that is looked at through its export. UnsafeHiveFile puts things
 * other than a plain hive file at a hive's name and runs the calls on a second thread, so that a
 * blocked call can be noticed. Failures are compared by kind, since a missing key, a refused
 * change and an unreadable hive must stay distinguishable.
 */
#include "platform/registry.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

// Four levels deep, so a write to it also has to create the parent keys.
constexpr std::string_view kProduct = "Software\\Norvane\\Lattix\\mirelle";

using testing::ExpectValue;
using testing::FailureKind;
using Names = std::vector<std::string>;

// Points the store at a fresh folder for the test's life.
class RegistryTest : public ::testing::Test {
 protected:

  fs::path HiveFile(const char *tag) const { return dir_ / (std::string(tag) + ".reg"); }
  // Everything in the hive: its file on POSIX, its export on Windows.
  std::string Snapshot(Hive hive) const {
#ifdef _WIN32
    // A failed export becomes an empty text here, so two failed snapshots would compare equal.
    return RegistryExport(hive, "").value_or("");
#else
    // Reads the file itself and not through the registry calls, so a comparison also covers
    // section order and spacing. A missing file gives an empty text.
    return ReadFile(HiveFile(hive == Hive::kCurrentUser    ? "HKCU"
                             : hive == Hive::kLocalMachine ? "HKLM"
                                                           : "HKU"));
#endif
  }
  // Binary mode here and in ReadFile keeps line ends and NUL bytes as they are, which the
  // malformed and CR LF texts depend on.
  void WriteFile(const fs::path &path, std::string_view text) const {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string ReadFile(const fs::path &path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::ScopedTestHives hives_;
  // Refers to the folder held by hives_, so it must be declared after it: members are initialised
  // in the order of their declaration.
  const fs::path &dir_ = hives_.folder();
};

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitivePathsAndNames) {
  // The backslash and the quotes have to be escaped in the file; the bar needs no escape. The
  // empty value name means the key's default value.
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "C:\\a \"b\"|x"));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "Lattix", "/opt/p"));
  // The top bit is set, so a detour through a signed 32-bit number would show.
  ASSERT_TRUE(RegistryWriteDword(Hive::kCurrentUser, kProduct, "Count", 0xdeadbeef));

  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, "SOFTWARE\\norvane\\LATTIX\\Mirelle", ""),
            "C:\\a \"b\"|x");
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "lattix"), "/opt/p");
  EXPECT_EQ(RegistryReadDword(Hive::kCurrentUser, kProduct, "COUNT"), 0xdeadbeefu);
  // The other type, another hive, a missing name: nothing.
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kCurrentUser, kProduct, "Count")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryReadDword(Hive::kCurrentUser, kProduct, "Lattix")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kLocalMachine, kProduct, "Lattix")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kCurrentUser, kProduct, "Lattix2")),
            ErrorKind::kNotFound);

  // Overwriting through another spelling keeps one value under its first name.
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "LATTIX", "/opt/q"));
  // (Windows lists values in an order of its own: found by name.)
  std::vector<RegistryValue> values = ExpectValue(RegistryEnumValues(Hive::kCurrentUser, kProduct));
  // The default value, Lattix and Count. Had LATTIX been stored as a value of its own, there would
  // be four.
  ASSERT_EQ(values.size(), 3u);
  // Searches by the new text, so that the name it is stored under can be checked afterwards.
  auto renamed = std::find_if(values.begin(), values.end(),
                              [](const RegistryValue &value) { return value.text == "/opt/q"; });
  ASSERT_NE(renamed, values.end());
  EXPECT_EQ(renamed->name, "Lattix");

#ifndef _WIN32
  // Pins the file format: one section for each parent key even when it has no values, @ for the
  // default value, values in the order of their first writing, and a dword as eight hex digits.
  // The overwritten Lattix keeps its place before Count.
  EXPECT_EQ(ReadFile(HiveFile("HKCU")),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvane]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n"
            "@=\"C:\\\\a \\\"b\\\"|x\"\n"
            "\"Lattix\"=\"/opt/q\"\n"
            "\"Count\"=dword:deadbeef\n\n");
#endif
}

TEST_F(RegistryTest, MissingHiveIsEmptyAndNoOpsCreateNothing) {
  // A missing hive is no failure to read: its keys are simply not there.
  EXPECT_EQ(RegistryKeyExists(Hive::kLocalMachine, kProduct), false);
  // Reading a value reports the missing key as an error, while the question whether the key exists
  // is answered with a plain false.
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kLocalMachine, kProduct, "")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryEnumSubkeys(Hive::kLocalMachine, "Software")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryExport(Hive::kLocalMachine, kProduct)), ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryDeleteValue(Hive::kLocalMachine, kProduct, "x")),
            ErrorKind::kNotFound);
  EXPECT_EQ(FailureKind(RegistryDeleteTree(Hive::kLocalMachine, kProduct)), ErrorKind::kNotFound);
  // The root of a hive counts as present even without a file, so listing it succeeds with no
  // names, unlike listing Software above.
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kLocalMachine, "")), Names{});
#ifndef _WIN32
  // The two deletions above must not have written an empty hive file on their way to kNotFound.
  EXPECT_FALSE(fs::exists(HiveFile("HKLM")));
#endif
}

// Hive files are the POSIX form of the store.
#ifndef _WIN32
TEST_F(RegistryTest, MalformedOrUnreadableHiveReadsEmptyAndIsNeverOverwritten) {
  const std::string section = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n";
  const std::string header = "Windows Registry Editor Version 5.00\n";
  // Each text breaks one rule of the format. Several begin with a valid header and section for
  // kProduct, so a parser that kept what it had read up to the bad line would find the key and
  // fail the checks below.
  const std::vector<std::string> texts = {
      section + "@=\"x\"\n",                                 // no header line
      header + section + "@=\"bad \\q escape\"\n",           // unknown escape
      header + "@=\"value before any section\"\n",           //
      header + section + "@=\"unterminated\n",               //
      header + section + "\"v\"=hex:01,02\n",                // a type the store does not keep
      header + section + "\"v\"=dword:123456789\n",          // more than 8 digits
      header + "[HKEY_LOCAL_MACHINE\\Software]\n",           // a section of another hive
      header + "[-HKEY_CURRENT_USER\\Software]\n",           // a deletion
      header + "[HKEY_CURRENT_USER\\Software\\\\Norvane]\n",  // empty key name part
      header + section + "garbage\n",
      std::string("\0\xff\xfe", 3),
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    WriteFile(HiveFile("HKCU"), text);
    // Readers treat the hive as empty: the answer is false and no error, and a value is reported
    // as not found.
    EXPECT_EQ(RegistryKeyExists(Hive::kCurrentUser, kProduct), false);
    EXPECT_EQ(FailureKind(RegistryReadString(Hive::kCurrentUser, kProduct, "")),
              ErrorKind::kNotFound);
    // A writer replaces the whole file, so starting from an empty hive here would lose the text
    // that could not be parsed. It has to refuse instead.
    const Expected<void> written = RegistryWriteString(Hive::kCurrentUser, kProduct, "", "new");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().what.find("malformed"), std::string::npos) << written.error().what;
    // The kind is kFailed and not kNotFound: a caller must not take the tree for already gone when
    // the hive was not understood.
    EXPECT_EQ(FailureKind(RegistryDeleteTree(Hive::kCurrentUser, "Software")), ErrorKind::kFailed);
    // Neither the refused write nor the refused deletion may have changed a byte.
    EXPECT_EQ(ReadFile(HiveFile("HKCU")), text);
  }

  // A malformed hive reads empty without a failure; one that cannot be read at all fails.
  EXPECT_EQ(RegistryKeyExists(Hive::kCurrentUser, kProduct), false);
  fs::remove(HiveFile("HKCU"));
  // A folder at the hive's name exists but has no content to parse, which makes it a failure even
  // for readers.
  fs::create_directory(HiveFile("HKCU"));
  const Expected<bool> unreadable = RegistryKeyExists(Hive::kCurrentUser, "Software");
  // Checks has_value because the Expected holds a bool: the question is whether there is an
  // answer, not whether the answer is true.
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, ErrorKind::kFailed);
  EXPECT_NE(unreadable.error().what.find("not a regular file"), std::string::npos)
      << unreadable.error().what;
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "new"));
}

// Hive files that a user can plant where root reads them. Each must be a failure that the caller
// sees (never an empty hive), found without waiting on the file or reading it into memory, and
// writers must leave the thing at the hive's name as it was.
class UnsafeHiveFile : public RegistryTest {
 protected:
  // One case: plant creates the thing at the path it is given, and reason is a part of the message
  // that the calls must return for it.
  struct Planted {
    const char *what;
    std::function<void(const fs::path &hive)> plant;
    const char *reason;  // in the error's text
  };

  // Peak memory of this process so far, in bytes.
  static std::uint64_t PeakMemory() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the factor. The value is a high-water mark that does not
    // fall, so only its growth between two readings says something.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  }

  // What is at the path itself, to see that a writer left it alone.
  static std::string Describe(const fs::path &path) {
    struct stat info {};
    // lstat looks at the link itself and not at its target, so a dangling link is described too
    // and does not count as nothing.
    if (lstat(path.c_str(), &info) != 0) return "nothing";
    // Mode and size show a change in place. The inode number is there to show a file swapped for
    // another with the same mode and size.
    std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                       std::to_string(info.st_ino);
    if (S_ISLNK(info.st_mode)) text += " -> " + fs::read_symlink(path).string();
    return text;
  }

  // Runs the readers and writers on the hive; a reader stuck on a FIFO is let go after a
  // generous limit (a writer end opened and closed), so a regression fails instead of hanging.
  void ExpectRefused(const Planted &planted) {
    const fs::path hive = HiveFile("HKLM");
    const std::string before = Describe(hive);
    const std::uint64_t peak_before = PeakMemory();
    // The calls run on a thread of their own, since a blocking open could not be given up from
    // this one. The future of a packaged_task does not wait in its destructor, unlike that of
    // std::async, so the time limit below stays in this function's hands.
    std::packaged_task<void()> task([&] { ExpectEveryCallFails(planted); });
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "a registry call on " << planted.what << " did not return";
      // Each call opens the hive anew: let go of each one, for at most a minute.
      for (int round = 0; round < 600; ++round) {
        // With O_NONBLOCK this open returns at once: it fails when no reader has the FIFO open,
        // and otherwise lets a waiting reader's open finish. Closing it again gives that reader
        // the end of the file.
        int release = open(hive.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0) close(release);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
      }
      // A zero wait only asks for the state. The loop may have ended by running out of rounds, and
      // then the join below would block for good.
      if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::fprintf(stderr, "stuck on %s; giving up the test program\n", planted.what);
        std::abort();  // the stuck thread cannot be joined, and must not outlive this frame
      }
    }
    worker.join();
    // Compared only after the join, when none of the calls can still be running.
    EXPECT_EQ(Describe(hive), before) << "a writer changed " << planted.what;
    // The peak cannot fall, so the subtraction does not wrap. Twice the bound leaves room for
    // ordinary allocations, while reading the 64 GiB file or the endless device would go far
    // beyond it.
    EXPECT_LT(PeakMemory() - peak_before, 2 * kRegistryHiveMaxBytes)
        << "reading " << planted.what << " took its content into memory";
  }

  // Each call fails as a hive that cannot be read (never as a missing key), and says why.
  void ExpectEveryCallFails(const Planted &planted) {
    // Generic, because the calls return Expected of different types. ASSERT_FALSE leaves only the
    // lambda, so the calls after a failed one are still tried.
    auto expect_failure = [&](const auto &result, const char *call) {
      ASSERT_FALSE(result.has_value()) << call << " on " << planted.what;
      EXPECT_EQ(result.error().kind, ErrorKind::kFailed) << call << " on " << planted.what;
      EXPECT_NE(result.error().what.find(planted.reason), std::string::npos)
          << call << " on " << planted.what << ": \"" << result.error().what << "\"";
    };
    // The empty key names the root, which exists even in a missing hive. A failure here shows that
    // the file was looked at and refused.
    expect_failure(RegistryKeyExists(Hive::kLocalMachine, ""), "KeyExists");
    expect_failure(RegistryReadString(Hive::kLocalMachine, kProduct, ""), "ReadString");
    expect_failure(RegistryReadDword(Hive::kLocalMachine, kProduct, "n"), "ReadDword");
    expect_failure(RegistryEnumSubkeys(Hive::kLocalMachine, ""), "EnumSubkeys");
    expect_failure(RegistryEnumValues(Hive::kLocalMachine, kProduct), "EnumValues");
    expect_failure(RegistryExport(Hive::kLocalMachine, ""), "Export");
    expect_failure(RegistryWriteString(Hive::kLocalMachine, kProduct, "", "new"), "WriteString");
    expect_failure(RegistryDeleteTree(Hive::kLocalMachine, "Software"), "DeleteTree");
    // The imported text is valid, so the failure can come only from the hive it would change.
    expect_failure(RegistryImport("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"a\"=\"1\"\n"),
                   "Import");
  }
};

TEST_F(UnsafeHiveFile, IsAFailureNeverAnEmptyHiveAndIsLeftAsItWas) {
  const fs::path good = dir_ / "good.reg";
  // The reasons follow the order of the checks: a link is refused for being a link, whatever it
  // points to, so a device, a good hive and a missing file behind one give the same message.
  const std::vector<Planted> cases = {
      {"a FIFO", [](const fs::path &hive) { ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to /dev/zero",
       [](const fs::path &hive) { fs::create_symlink("/dev/zero", hive); }, "symbolic link"},
      {"a 64 GiB sparse file",
       [](const fs::path &hive) {
         // Creates the empty file, which resize_file needs. Growing it then writes no data, so 64
         // GiB take almost no disk space.
         std::ofstream(hive, std::ios::binary).flush();
         fs::resize_file(hive, std::uintmax_t{64} << 30);
       },
       "larger than 16 MiB"},
      {"a file one byte over the bound",
       [](const fs::path &hive) {
         std::ofstream(hive, std::ios::binary).flush();
         // The smallest size that is refused. AFileOfExactlyTheBoundIsRead covers the largest one
         // that is accepted.
         fs::resize_file(hive, kRegistryHiveMaxBytes + 1);
       },
       "larger than 16 MiB"},
      {"a link to a good hive",
       [&](const fs::path &hive) { fs::create_symlink(good, hive); }, "symbolic link"},
      {"a dangling link", [&](const fs::path &hive) { fs::create_symlink(dir_ / "absent", hive); },
       "symbolic link"},
  };
  for (const Planted &planted : cases) {
    SCOPED_TRACE(planted.what);
    // Clears away what the last case planted; mkfifo and create_symlink fail on a name that
    // exists.
    hives_.Clear();
    // A valid hive with a value at kProduct: a reader that followed the link would succeed with
    // "linked", and the case would fail.
    WriteFile(good,
              "Windows Registry Editor Version 5.00\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\n@=\"linked\"\n");
    const std::string good_text = ReadFile(good);
    planted.plant(HiveFile("HKLM"));
    ExpectRefused(planted);
    // Shows that no writer went through the link into its target. Describe sees only the link and
    // would miss that.
    EXPECT_EQ(ReadFile(good), good_text);
    // A writer that opened the dangling link for creation would have made this file.
    // symlink_status looks at the name itself and follows nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "absent")));
  }
}

TEST_F(UnsafeHiveFile, AFileOfExactlyTheBoundIsRead) {
  // All NUL: it does not parse, so it reads as an empty hive, and no failure.
  std::ofstream(HiveFile("HKLM"), std::ios::binary).flush();
  // Growing the file fills it with NUL bytes, which have no header line.
  fs::resize_file(HiveFile("HKLM"), kRegistryHiveMaxBytes);
  EXPECT_EQ(RegistryKeyExists(Hive::kLocalMachine, kProduct), false);
}

TEST_F(RegistryTest, HandWrittenHiveWithCommentsCrLfAndImpliedParents) {
  // Covers what an editor or a person may leave in the file: a byte order mark, CR LF line ends, a
  // comment line, spaces around the equals sign, and an upper-case DWORD with fewer than eight
  // digits.
  WriteFile(HiveFile("HKLM"),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
            "; installed by hand\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\r\n"
            "@ = \"list:dex\"\r\n"
            "\"dex\"=\"/opt/t/AMdexMain.so|abc=\"\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\lattix\\Sub]\r\n"
            "\"N\"=DWORD:2A\r\n");
  // No section names this key. It exists because a deeper one does.
  EXPECT_EQ(RegistryKeyExists(Hive::kLocalMachine, "Software\\Norvane"), true);
  // Subkeys come sorted by name: the file mentions mirelle first, yet lattix is listed before it.
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kLocalMachine, "software\\NORVANE\\Lattix")),
            (Names{"lattix", "mirelle"}));
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kLocalMachine, "")), Names{"Software"});
  EXPECT_EQ(RegistryReadString(Hive::kLocalMachine, kProduct, ""), "list:dex");
  // 2A is hexadecimal: 2 * 16 + 10 = 42. The file spells the last key Sub and the value N.
  EXPECT_EQ(RegistryReadDword(Hive::kLocalMachine, "Software\\Norvane\\Lattix\\lattix\\sub", "n"),
            42u);
}
#endif  // _WIN32

TEST_F(RegistryTest, DeletionsTouchOnlyTheirKeyOrValue) {
  const std::string base = "Software\\Norvane\\Lattix";
  // A key with a value and a subkey, and a sibling whose name merely begins with the same letters.
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle", "", "x"));
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle\\Deep", "v", "y"));
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle2", "v", "z"));

  // RegistryDeleteKey removes a key only when it has no subkeys. Refused, it must leave the key's
  // own value too, as the next check shows.
  EXPECT_EQ(FailureKind(RegistryDeleteKey(Hive::kUsers, base + "\\mirelle")),
            ErrorKind::kHasSubkeys);
  EXPECT_EQ(RegistryReadString(Hive::kUsers, base + "\\mirelle", ""), "x");
  EXPECT_EQ(FailureKind(RegistryDeleteValue(Hive::kUsers, base + "\\mirelle", "nope")),
            ErrorKind::kNotFound);
  // FailureKind gives nullopt when the call succeeded.
  EXPECT_EQ(FailureKind(RegistryDeleteValue(Hive::kUsers, base + "\\MIRELLE", "")), std::nullopt);
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kUsers, base + "\\mirelle", "")),
            ErrorKind::kNotFound);
  // Removing a key's last value does not remove the key.
  EXPECT_EQ(RegistryKeyExists(Hive::kUsers, base + "\\mirelle"), true);

  EXPECT_EQ(FailureKind(RegistryDeleteKey(Hive::kUsers, base + "\\mirelle\\deep")), std::nullopt);
  EXPECT_EQ(FailureKind(RegistryDeleteTree(Hive::kUsers, base + "\\mirelle")), std::nullopt);
  // The second deletion finds nothing, which is reported and not passed over as success.
  EXPECT_EQ(FailureKind(RegistryDeleteTree(Hive::kUsers, base + "\\mirelle")),
            ErrorKind::kNotFound);
  // The sibling whose name starts the same stays.
  EXPECT_EQ(RegistryReadString(Hive::kUsers, base + "\\mirelle2", "v"), "z");
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kUsers, base)), Names{"mirelle2"});
  // The empty key would mean the whole hive, which cannot be deleted this way.
  EXPECT_EQ(FailureKind(RegistryDeleteTree(Hive::kUsers, "")), ErrorKind::kFailed);
}

TEST_F(RegistryTest, InvalidKeysAndTextsAreRefusedWithoutWriting) {
  // An empty part in the middle, at the start and at the end, and a line break, which would split
  // the section line in the file.
  for (std::string_view key : {"Software\\\\x", "\\Software", "Software\\", "a\nb"}) {
    EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, key, "v", "t")) << key;
  }
  // The format holds a value on one line, so neither its text nor its name may contain a line
  // break.
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "v", "two\nlines"));
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "a\rb", "t"));
  // The bad texts went to a valid key. Its parents must not have been created before the text was
  // refused.
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kCurrentUser, "")), Names{});
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(HiveFile("HKCU")));
#endif
}

TEST_F(RegistryTest, ImportAppliesEverythingOrNothing) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "old", "1"));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, "Software\\Gone\\Sub", "v", "1"));
  const std::string before = Snapshot(Hive::kCurrentUser);

  // The first section is valid and the error comes only in the second, so an import that applied
  // lines as it read them would leave Software\New behind.
  Expected<void> imported = RegistryImport(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"b\"=oops\n");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().what.find("line 5"), std::string::npos) << imported.error().what;
  EXPECT_EQ(Snapshot(Hive::kCurrentUser), before);
  EXPECT_EQ(ExpectValue(RegistryEnumSubkeys(Hive::kLocalMachine, "")), Names{});
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(HiveFile("HKLM")));

  // A hive that cannot be understood stops the import before any hive is written.
  WriteFile(HiveFile("HKU"), "not a hive\n");
  imported = RegistryImport(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n"
      "[HKEY_USERS\\.DEFAULT\\Software]\n\"b\"=\"2\"\n");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().what.find("malformed"), std::string::npos) << imported.error().what;
  EXPECT_EQ(ReadFile(HiveFile("HKCU")), before);
#endif

  // Shows the deleting forms: a minus as the value removes that value, and a minus before the key
  // name removes the key with its subkeys, here Gone and Gone\Sub. It also changes two hives at
  // once and uses the short name HKLM.
  imported = RegistryImport(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n"
      "\"old\"=-\n\"new\"=\"2\"\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
      "[HKLM\\Software\\Norvane\\Lattix\\mirelle]\n@=dword:00000007\n");
  ASSERT_TRUE(imported) << imported.error().what;
  EXPECT_EQ(FailureKind(RegistryReadString(Hive::kCurrentUser, kProduct, "old")),
            ErrorKind::kNotFound);
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "new"), "2");
  EXPECT_EQ(RegistryKeyExists(Hive::kCurrentUser, "Software\\Gone"), false);
  // The default value may be a dword as well as a text.
  EXPECT_EQ(RegistryReadDword(Hive::kLocalMachine, kProduct, ""), 7u);
}

TEST_F(RegistryTest, ExportImportRoundTrip) {
  // The text ends in a backslash followed by a quote, where escaping in the wrong order would
  // spoil the round trip.
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "p|\"d\\\""));
  ASSERT_TRUE(RegistryWriteDword(Hive::kCurrentUser, std::string(kProduct) + "\\Sub", "n", 5));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, "Software\\Other", "keep", "me"));
  Expected<std::string> exported = RegistryExport(Hive::kCurrentUser, kProduct);
  ASSERT_TRUE(exported) << exported.error().what;
  // Only the asked-for key and what lies below it is exported, so the neighbour Software\Other
  // must not appear.
  EXPECT_EQ(exported->find("Other"), std::string::npos);
  const std::string whole = Snapshot(Hive::kCurrentUser);

  ASSERT_TRUE(RegistryDeleteTree(Hive::kCurrentUser, kProduct));
  // Makes sure that the deletion changed something, or the comparison after the import would prove
  // nothing.
  ASSERT_NE(Snapshot(Hive::kCurrentUser), whole);
  ASSERT_TRUE(RegistryImport(*exported));
  // Compares the whole hive as text, so the import has to restore the values in their old order as
  // well as their content.
  EXPECT_EQ(Snapshot(Hive::kCurrentUser), whole);
}

// A writer reads the hive, changes it and stores it again, so two writers that overlapped without
// a lock would each drop the other's value. The count at the end would show it.
TEST_F(RegistryTest, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "always here"));
  constexpr int kWriters = 6;
  constexpr int kWrites = 15;
  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    while (writing) {
      // A failed read compares unequal to the text as well, so it counts as torn just like a wrong
      // value.
      if (RegistryReadString(Hive::kCurrentUser, kProduct, "") != "always here") ++torn_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value, because the loop variable changes while the thread runs.
    writers.emplace_back([w] {
      for (int i = 0; i < kWrites; ++i) {
        // Each write has a name of its own, such as w2_7, so no value replaces another and each
        // lost one lowers the final count.
        RegistryWriteDword(Hive::kCurrentUser, kProduct, "w" + std::to_string(w) + "_" + std::to_string(i),
                           static_cast<std::uint32_t>(i));
      }
    });
  }
  for (std::thread &writer : writers) writer.join();
  // Cleared only after the writers are done, so the reader keeps reading during all the writes. It
  // must be joined before the atomics it uses go out of scope.
  writing = false;
  reader.join();
  EXPECT_EQ(torn_reads, 0);
  // The value written at the start plus 6 * 15 = 90 from the writers, 91 in all.
  EXPECT_EQ(ExpectValue(RegistryEnumValues(Hive::kCurrentUser, kProduct)).size(),
            1u + kWriters * kWrites);
#ifndef _WIN32
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
#endif
}

TEST_F(RegistryTest, HiveLocations) {
#ifdef _WIN32
  // Each hive is a key under HKCU named after the folder; the real hive only without the folder.
  std::string folder_key = dir_.string();
  // A separator would split the folder's name into several keys, so each becomes an underscore:
  // C:\t\x turns into C:_t_x.
  for (char &c : folder_key) c = (c == '\\' || c == '/') ? '_' : c;
  const std::string tests_key = "Software\\Lattix\\Test hives\\" + folder_key;
  EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "HKEY_CURRENT_USER\\" + tests_key + "\\HKEY_LOCAL_MACHINE");
  // Written while the folder is still set, so that the block below can look for it under the real
  // HKCU.
  ASSERT_TRUE(RegistryWriteString(Hive::kLocalMachine, kProduct, "", "x"));
  {
    testing::ScopedEnvironment no_store("LATTIX_REGISTRY_DIR", std::nullopt);
    EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, tests_key + "\\HKEY_LOCAL_MACHINE\\" + std::string(kProduct), ""),
              "x");
    // The write must not have reached the real HKEY_LOCAL_MACHINE.
    EXPECT_EQ(RegistryKeyExists(Hive::kLocalMachine, kProduct), false);
  }
#else
  EXPECT_EQ(HiveLocation(Hive::kLocalMachine), (dir_ / "HKLM.reg").string());
  {
    // Without the folder the user's hive follows XDG_CONFIG_HOME, while the two hives of the whole
    // machine lie under /etc and ignore it.
    testing::ScopedEnvironment no_store("LATTIX_REGISTRY_DIR", std::nullopt);
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(HiveLocation(Hive::kCurrentUser), "/cfg/lattix/HKCU.reg");
    EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "/etc/lattix/HKLM.reg");
    EXPECT_EQ(HiveLocation(Hive::kUsers), "/etc/lattix/HKU.reg");
  }
#endif
  // Short and long names are accepted, the short one here in lower case. A hive that the store
  // does not have gives nullopt.
  EXPECT_EQ(HiveFromName("hkcu"), Hive::kCurrentUser);
  EXPECT_EQ(HiveFromName("HKEY_USERS"), Hive::kUsers);
  EXPECT_EQ(HiveFromName("HKEY_CLASSES_ROOT"), std::nullopt);
}

}  // namespace
}  // namespace lattix::platform
