#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProduct = "Software\\Norvane\\Lattix\\mirelle";

// Points the store at a fresh folder for the test's life.
class RegistryTest : public ::testing::Test {
 protected:

  fs::path HiveFile(const char *tag) const { return dir_ / (std::string(tag) + ".reg"); }
  // Everything in the hive: its file on POSIX, its export on Windows.
  std::string Snapshot(Hive hive) const {
#ifdef _WIN32
    return RegistryExport(hive, "").value_or("");
#else
    return ReadFile(HiveFile(hive == Hive::kCurrentUser    ? "HKCU"
                             : hive == Hive::kLocalMachine ? "HKLM"
                                                           : "HKU"));
#endif
  }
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
  const fs::path &dir_ = hives_.folder();
};

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitivePathsAndNames) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "C:\\a \"b\"|x"));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "Lattix", "/opt/p"));
  ASSERT_TRUE(RegistryWriteDword(Hive::kCurrentUser, kProduct, "Count", 0xdeadbeef));

  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, "SOFTWARE\\norvane\\LATTIX\\Mirelle", ""),
            "C:\\a \"b\"|x");
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "lattix"), "/opt/p");
  EXPECT_EQ(RegistryReadDword(Hive::kCurrentUser, kProduct, "COUNT"), 0xdeadbeefu);
  // The other type, another hive, a missing name: nothing.
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "Count"), std::nullopt);
  EXPECT_EQ(RegistryReadDword(Hive::kCurrentUser, kProduct, "Lattix"), std::nullopt);
  EXPECT_EQ(RegistryReadString(Hive::kLocalMachine, kProduct, "Lattix"), std::nullopt);
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "Lattix2"), std::nullopt);

  // Overwriting through another spelling keeps one value under its first name.
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "LATTIX", "/opt/q"));
  // (Windows lists values in an order of its own: found by name.)
  std::vector<RegistryValue> values = RegistryEnumValues(Hive::kCurrentUser, kProduct);
  ASSERT_EQ(values.size(), 3u);
  auto renamed = std::find_if(values.begin(), values.end(),
                              [](const RegistryValue &value) { return value.text == "/opt/q"; });
  ASSERT_NE(renamed, values.end());
  EXPECT_EQ(renamed->name, "Lattix");

#ifndef _WIN32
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
  EXPECT_FALSE(RegistryKeyExists(Hive::kLocalMachine, kProduct));
  EXPECT_TRUE(RegistryEnumSubkeys(Hive::kLocalMachine, "Software").empty());
  EXPECT_EQ(RegistryExport(Hive::kLocalMachine, kProduct), std::nullopt);
  EXPECT_EQ(RegistryDeleteValue(Hive::kLocalMachine, kProduct, "x"),
            RegistryDeleteResult::kNotFound);
  EXPECT_EQ(RegistryDeleteTree(Hive::kLocalMachine, kProduct), RegistryDeleteResult::kNotFound);
  EXPECT_TRUE(RegistryEnumSubkeys(Hive::kLocalMachine, "").empty());
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(HiveFile("HKLM")));
#endif
}

// Hive files are the POSIX form of the store.
#ifndef _WIN32
TEST_F(RegistryTest, MalformedOrUnreadableHiveReadsEmptyAndIsNeverOverwritten) {
  const std::string section = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n";
  const std::string header = "Windows Registry Editor Version 5.00\n";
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
    EXPECT_FALSE(RegistryKeyExists(Hive::kCurrentUser, kProduct));
    EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, ""), std::nullopt);
    Error error;
    EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "new", &error));
    EXPECT_NE(error.what.find("malformed"), std::string::npos) << error.what;
    EXPECT_EQ(RegistryDeleteTree(Hive::kCurrentUser, "Software"), RegistryDeleteResult::kFailed);
    EXPECT_EQ(ReadFile(HiveFile("HKCU")), text);
  }

  // A hive file that cannot be read at all.
  fs::remove(HiveFile("HKCU"));
  fs::create_directory(HiveFile("HKCU"));
  EXPECT_FALSE(RegistryKeyExists(Hive::kCurrentUser, "Software"));
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "new"));
}

TEST_F(RegistryTest, HandWrittenHiveWithCommentsCrLfAndImpliedParents) {
  WriteFile(HiveFile("HKLM"),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
            "; installed by hand\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\r\n"
            "@ = \"list:dex\"\r\n"
            "\"dex\"=\"/opt/t/AMdexMain.so|abc=\"\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\lattix\\Sub]\r\n"
            "\"N\"=DWORD:2A\r\n");
  EXPECT_TRUE(RegistryKeyExists(Hive::kLocalMachine, "Software\\Norvane"));
  EXPECT_EQ(RegistryEnumSubkeys(Hive::kLocalMachine, "software\\NORVANE\\Lattix"),
            (std::vector<std::string>{"lattix", "mirelle"}));
  EXPECT_EQ(RegistryEnumSubkeys(Hive::kLocalMachine, ""), std::vector<std::string>{"Software"});
  EXPECT_EQ(RegistryReadString(Hive::kLocalMachine, kProduct, ""), "list:dex");
  EXPECT_EQ(RegistryReadDword(Hive::kLocalMachine, "Software\\Norvane\\Lattix\\lattix\\sub", "n"),
            42u);
}
#endif  // _WIN32

TEST_F(RegistryTest, DeletionsTouchOnlyTheirKeyOrValue) {
  const std::string base = "Software\\Norvane\\Lattix";
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle", "", "x"));
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle\\Deep", "v", "y"));
  ASSERT_TRUE(RegistryWriteString(Hive::kUsers, base + "\\mirelle2", "v", "z"));

  EXPECT_EQ(RegistryDeleteKey(Hive::kUsers, base + "\\mirelle"), RegistryDeleteResult::kHasSubkeys);
  EXPECT_EQ(RegistryReadString(Hive::kUsers, base + "\\mirelle", ""), "x");
  EXPECT_EQ(RegistryDeleteValue(Hive::kUsers, base + "\\mirelle", "nope"),
            RegistryDeleteResult::kNotFound);
  EXPECT_EQ(RegistryDeleteValue(Hive::kUsers, base + "\\MIRELLE", ""), RegistryDeleteResult::kDeleted);
  EXPECT_EQ(RegistryReadString(Hive::kUsers, base + "\\mirelle", ""), std::nullopt);
  EXPECT_TRUE(RegistryKeyExists(Hive::kUsers, base + "\\mirelle"));

  EXPECT_EQ(RegistryDeleteKey(Hive::kUsers, base + "\\mirelle\\deep"), RegistryDeleteResult::kDeleted);
  EXPECT_EQ(RegistryDeleteTree(Hive::kUsers, base + "\\mirelle"), RegistryDeleteResult::kDeleted);
  EXPECT_EQ(RegistryDeleteTree(Hive::kUsers, base + "\\mirelle"), RegistryDeleteResult::kNotFound);
  // The sibling whose name starts the same stays.
  EXPECT_EQ(RegistryReadString(Hive::kUsers, base + "\\mirelle2", "v"), "z");
  EXPECT_EQ(RegistryEnumSubkeys(Hive::kUsers, base), std::vector<std::string>{"mirelle2"});
  EXPECT_EQ(RegistryDeleteTree(Hive::kUsers, ""), RegistryDeleteResult::kFailed);
}

TEST_F(RegistryTest, InvalidKeysAndTextsAreRefusedWithoutWriting) {
  for (std::string_view key : {"Software\\\\x", "\\Software", "Software\\", "a\nb"}) {
    EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, key, "v", "t")) << key;
  }
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "v", "two\nlines"));
  EXPECT_FALSE(RegistryWriteString(Hive::kCurrentUser, kProduct, "a\rb", "t"));
  EXPECT_TRUE(RegistryEnumSubkeys(Hive::kCurrentUser, "").empty());
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(HiveFile("HKCU")));
#endif
}

TEST_F(RegistryTest, ImportAppliesEverythingOrNothing) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "old", "1"));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, "Software\\Gone\\Sub", "v", "1"));
  const std::string before = Snapshot(Hive::kCurrentUser);

  Error error;
  EXPECT_FALSE(RegistryImport("Windows Registry Editor Version 5.00\n"
                              "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"b\"=oops\n",
                              &error));
  EXPECT_NE(error.what.find("line 5"), std::string::npos) << error.what;
  EXPECT_EQ(Snapshot(Hive::kCurrentUser), before);
  EXPECT_TRUE(RegistryEnumSubkeys(Hive::kLocalMachine, "").empty());
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(HiveFile("HKLM")));

  // A hive that cannot be understood stops the import before any hive is written.
  WriteFile(HiveFile("HKU"), "not a hive\n");
  EXPECT_FALSE(RegistryImport("Windows Registry Editor Version 5.00\n"
                              "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n"
                              "[HKEY_USERS\\.DEFAULT\\Software]\n\"b\"=\"2\"\n",
                              &error));
  EXPECT_NE(error.what.find("malformed"), std::string::npos) << error.what;
  EXPECT_EQ(ReadFile(HiveFile("HKCU")), before);
#endif

  ASSERT_TRUE(RegistryImport("Windows Registry Editor Version 5.00\n"
                             "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n"
                             "\"old\"=-\n\"new\"=\"2\"\n"
                             "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
                             "[HKLM\\Software\\Norvane\\Lattix\\mirelle]\n@=dword:00000007\n",
                             &error))
      << error.what;
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "old"), std::nullopt);
  EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, kProduct, "new"), "2");
  EXPECT_FALSE(RegistryKeyExists(Hive::kCurrentUser, "Software\\Gone"));
  EXPECT_EQ(RegistryReadDword(Hive::kLocalMachine, kProduct, ""), 7u);
}

TEST_F(RegistryTest, ExportImportRoundTrip) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "p|\"d\\\""));
  ASSERT_TRUE(RegistryWriteDword(Hive::kCurrentUser, std::string(kProduct) + "\\Sub", "n", 5));
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, "Software\\Other", "keep", "me"));
  std::optional<std::string> exported = RegistryExport(Hive::kCurrentUser, kProduct);
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->find("Other"), std::string::npos);
  const std::string whole = Snapshot(Hive::kCurrentUser);

  ASSERT_EQ(RegistryDeleteTree(Hive::kCurrentUser, kProduct), RegistryDeleteResult::kDeleted);
  ASSERT_NE(Snapshot(Hive::kCurrentUser), whole);
  ASSERT_TRUE(RegistryImport(*exported));
  EXPECT_EQ(Snapshot(Hive::kCurrentUser), whole);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  ASSERT_TRUE(RegistryWriteString(Hive::kCurrentUser, kProduct, "", "always here"));
  constexpr int kWriters = 6;
  constexpr int kWrites = 15;
  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    while (writing) {
      if (RegistryReadString(Hive::kCurrentUser, kProduct, "") != "always here") ++torn_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kWrites; ++i) {
        RegistryWriteDword(Hive::kCurrentUser, kProduct, "w" + std::to_string(w) + "_" + std::to_string(i),
                           static_cast<std::uint32_t>(i));
      }
    });
  }
  for (std::thread &writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(torn_reads, 0);
  EXPECT_EQ(RegistryEnumValues(Hive::kCurrentUser, kProduct).size(), 1u + kWriters * kWrites);
#ifndef _WIN32
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
#endif
}

TEST_F(RegistryTest, HiveLocations) {
#ifdef _WIN32
  // Each hive is a key under HKCU named after the folder; the real hive only without the folder.
  std::string folder_key = dir_.string();
  for (char &c : folder_key) c = (c == '\\' || c == '/') ? '_' : c;
  const std::string tests_key = "Software\\Lattix\\Test hives\\" + folder_key;
  EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "HKEY_CURRENT_USER\\" + tests_key + "\\HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(RegistryWriteString(Hive::kLocalMachine, kProduct, "", "x"));
  {
    testing::ScopedEnvironment no_store("LATTIX_REGISTRY_DIR", std::nullopt);
    EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegistryReadString(Hive::kCurrentUser, tests_key + "\\HKEY_LOCAL_MACHINE\\" + std::string(kProduct), ""),
              "x");
    EXPECT_FALSE(RegistryKeyExists(Hive::kLocalMachine, kProduct));
  }
#else
  EXPECT_EQ(HiveLocation(Hive::kLocalMachine), (dir_ / "HKLM.reg").string());
  {
    testing::ScopedEnvironment no_store("LATTIX_REGISTRY_DIR", std::nullopt);
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(HiveLocation(Hive::kCurrentUser), "/cfg/lattix/HKCU.reg");
    EXPECT_EQ(HiveLocation(Hive::kLocalMachine), "/etc/lattix/HKLM.reg");
    EXPECT_EQ(HiveLocation(Hive::kUsers), "/etc/lattix/HKU.reg");
  }
#endif
  EXPECT_EQ(HiveFromName("hkcu"), Hive::kCurrentUser);
  EXPECT_EQ(HiveFromName("HKEY_USERS"), Hive::kUsers);
  EXPECT_EQ(HiveFromName("HKEY_CLASSES_ROOT"), std::nullopt);
}

}  // namespace
}  // namespace lattix::platform
