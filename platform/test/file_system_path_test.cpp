/*
 * Checks the conversion of UTF-8 text to a native path, where a refusal is an empty optional. The
 * last test writes through the native path, reads through the UTF-8 one and lists the folder, so
 * that both must lead to the same name on disk.
 */
#include "platform/file_system_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lattix_test/scoped_temp_folder.h"
#include "platform/regular_file.h"

namespace lattix::platform {
namespace {

TEST(FileSystemPath, RefusesEmptyPathsAndPathsCutShortByANul) {
  EXPECT_FALSE(FileSystemPath(""));
  // The length 3 is given because a plain literal would end at the NUL and pass as "f".
  EXPECT_FALSE(FileSystemPath(std::string_view("f\0x", 3)));
}

TEST(FileSystemPath, BytesThatAreNoUtf8NameAFileOnlyOnPosix) {
  // A lone byte above 0x7F and an encoded surrogate.
  for (const char *name : {"a\xFF", "\xED\xA0\x80"}) {
#ifdef _WIN32
    EXPECT_FALSE(FileSystemPath(name)) << name;
#else
    ASSERT_TRUE(FileSystemPath(name)) << name;
    EXPECT_EQ(FileSystemPath(name)->string(), name);
#endif
  }
}

TEST(FileSystemPath, NamesTheFileThatTheUtf8PathNames) {
  lattix::testing::ScopedTempFolder temp("file-system-path");
  const std::u8string folder = temp.path().u8string();
  // Korean and a letter outside the BMP: neither survives an ANSI code page.
  const std::string name = "\xED\x95\x9C\xEA\xB8\x80-\xF0\x9F\x94\x91.txt";
  const std::string path = std::string(folder.begin(), folder.end()) + "/" + name;

  const std::optional<std::filesystem::path> native = FileSystemPath(path);
  ASSERT_TRUE(native);
  { std::ofstream(*native, std::ios::binary) << "content"; }
  EXPECT_EQ(ReadRegularFile(path).value_or(""), "content");
  std::filesystem::directory_iterator listed(temp.path());
  // An end iterator must not be dereferenced, so an empty folder stops the test here.
  ASSERT_NE(listed, std::filesystem::directory_iterator());
  const std::u8string listed_name = listed->path().filename().u8string();
  EXPECT_EQ(std::string(listed_name.begin(), listed_name.end()), name);
}

}  // namespace
}  // namespace lattix::platform
