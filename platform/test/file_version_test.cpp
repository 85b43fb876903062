/*
 * Reads version resources from PE fixtures and checks the values found under their query paths,
 * the kind of failure for files that give none, and the reader's hold on damaged input. Queries go
 * to the FileVersionInfo that Read returns, and a path that leads nowhere gives nullopt instead of
 * an error. The last test rewrites one temporary copy over and over, cut short or with bytes
 * changed, and queries it each time.
 */
#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/own_program.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

// PE fixtures built by the mingw-w64 resource compiler (fixtures/make_fixtures.sh).
std::string Fixture(const char *name) {
  // Found through __FILE__, so the tests need the source folder where it was at compile time.
  return (fs::path(__FILE__).parent_path() / "fixtures" / name).string();
}

std::vector<char> Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileVersionTest, ReadsTheVersionResourceOfAPeFile) {
  Expected<FileVersionInfo> info = FileVersionInfo::Read(Fixture("version_with_translation.dll"));
  ASSERT_TRUE(info) << info.error().what;
  // Two 16-bit numbers, low byte first: 0x0412 and 0x04B0, which written together give the
  // 041204B0 of the string paths.
  EXPECT_EQ(info->QueryBytes("\\VarFileInfo\\Translation"),
            (std::vector<std::uint8_t>{0x12, 0x04, 0xb0, 0x04}));
  EXPECT_EQ(info->QueryString("\\StringFileInfo\\041204B0\\ProductVersion"), "2.2.0.3192");
  // Keys are matched without regard to case.
  EXPECT_EQ(info->QueryString("\\stringfileinfo\\041204b0\\PRODUCTVERSION"), "2.2.0.3192");
  EXPECT_EQ(info->QueryString("\\StringFileInfo\\040904B0\\ProductVersion"),
            "9.9.9.9 (not the first translation)");
  // UTF-16 texts come back as UTF-8, surrogate pairs included.
  EXPECT_EQ(info->QueryString("\\StringFileInfo\\041204B0\\FileDescription"),
            "\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80");
  // The root value is the fixed file information, which starts with its signature.
  std::optional<std::vector<std::uint8_t>> fixed = info->QueryBytes("\\");
  ASSERT_TRUE(fixed);
  ASSERT_EQ(fixed->size(), 52u);
  // The signature 0xFEEF04BD, stored low byte first.
  EXPECT_EQ((std::vector<std::uint8_t>(fixed->begin(), fixed->begin() + 4)),
            (std::vector<std::uint8_t>{0xbd, 0x04, 0xef, 0xfe}));

  // A missing string, a missing table and a path that goes on below a value all give nothing.
  EXPECT_EQ(info->QueryString("\\StringFileInfo\\041204B0\\Comments"), std::nullopt);
  EXPECT_EQ(info->QueryString("\\StringFileInfo\\080904B0\\ProductVersion"), std::nullopt);
  EXPECT_EQ(info->QueryBytes("\\VarFileInfo\\Translation\\More"), std::nullopt);
}

TEST(FileVersionTest, TranslationTablesAsStored) {
  Expected<FileVersionInfo> without =
      FileVersionInfo::Read(Fixture("version_without_translation.dll"));
  ASSERT_TRUE(without) << without.error().what;
  // Without a translation table the strings can still be reached by a caller who knows their key.
  EXPECT_EQ(without->QueryBytes("\\VarFileInfo\\Translation"), std::nullopt);
  EXPECT_EQ(without->QueryString("\\StringFileInfo\\041204B0\\ProductVersion"), "3.1.0.7 ko");

  Expected<FileVersionInfo> two = FileVersionInfo::Read(Fixture("version_two_translations.dll"));
  ASSERT_TRUE(two) << two.error().what;
  // Four bytes for each translation, in stored order: 0412 04B0, then 0409 04B0.
  EXPECT_EQ(two->QueryBytes("\\VarFileInfo\\Translation"),
            (std::vector<std::uint8_t>{0x12, 0x04, 0xb0, 0x04, 0x09, 0x04, 0xb0, 0x04}));
}

TEST(FileVersionTest, FilesWithoutAResourceGiveNothing) {
  // Read, but without a resource: a text file, and a program without one (an ELF file without
  // the section on POSIX): this test.
  EXPECT_EQ(testing::FailureKind(FileVersionInfo::Read(Fixture("version_with_translation.rc"))),
            ErrorKind::kNotFound);
  EXPECT_EQ(testing::FailureKind(FileVersionInfo::Read(OwnProgramPath().value_or(""))),
            ErrorKind::kNotFound);
  // Not read at all.
  EXPECT_EQ(testing::FailureKind(FileVersionInfo::Read(Fixture("does_not_exist.dll"))),
            ErrorKind::kFailed);
  EXPECT_EQ(testing::FailureKind(FileVersionInfo::Read(fs::path(__FILE__).parent_path().string())),
            ErrorKind::kFailed);
  EXPECT_FALSE(FileVersionInfo::FromBlock({0x06, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// Cut short or with bytes changed, a file never makes the reader look outside what it read.
TEST(FileVersionTest, TruncatedAndCorruptedFilesAreSafe) {
  const std::vector<char> original = Bytes(Fixture("version_with_translation.dll"));
  // Bytes returns an empty vector for a file it cannot open; the first loop would then test
  // nothing and the second would take a remainder by zero.
  ASSERT_FALSE(original.empty());
  const testing::ScopedTempFolder folder("lattix-version");
  const fs::path copy = folder / "copy.dll";
  // Gives nullopt both for a file that Read refuses and for a missing string. The stream is a
  // temporary, so the copy is flushed and closed before Read opens it.
  auto read_variant = [&](const std::vector<char> &bytes) -> std::optional<std::string> {
    std::ofstream(copy, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Expected<FileVersionInfo> info = FileVersionInfo::Read(copy.string());
    if (!info) return std::nullopt;
    // The result is dropped: the query runs only to send the reader through the damaged data.
    info->QueryBytes("\\VarFileInfo\\Translation");
    return info->QueryString("\\StringFileInfo\\041204B0\\ProductVersion");
  };
  // A cut file either still holds the whole resource or gives nothing.
  for (std::size_t size = 0; size < original.size(); size += 37) {
    std::optional<std::string> version =
        read_variant(std::vector<char>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size)));
    if (version) {
      EXPECT_EQ(*version, "2.2.0.3192") << size;
    }
  }
  // A fixed seed gives the same damaged files on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<char> bytes = original;
    for (int flips = 0; flips < 4; ++flips) {
      // A position may come up twice or get the byte it had, so a round changes at most four
      // bytes.
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    // Whether a version comes back depends on which bytes were hit, so the result is not checked;
    // the reader only has to return.
    read_variant(bytes);
  }
}

}  // namespace
}  // namespace lattix::platform
