#include "host/version_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "host/dispatcher.h"
#include "host/program_path.h"
#include "platform/registry.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const char *name) { return (fs::path(LATTIX_VERSION_FIXTURES) / name).string(); }

class VersionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lattix-versions-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    ::setenv("LATTIX_REGISTRY_DIR", dir_.c_str(), 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    // The bridge program's own version comes from a binary stamped by the build.
    SetProgramPath(LATTIX_STAMPED_BINARY);
  }
  void TearDown() override {
    ::unsetenv("LATTIX_REGISTRY_DIR");
    fs::remove_all(dir_);
  }

  void Set(const std::string &name, const std::string &text) {
    ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine,
                                              "Software\\Norvane\\Lattix\\mirelle", name, text));
  }
  std::string Versions(const std::string &request) {
    return DispatchRequest("mirelle", "talvora", request, 1);
  }

  fs::path dir_;
  const std::string daemon_ = LATTIX_PROJECT_VERSION;
};

TEST_F(VersionReportTest, AnswersByteForByte) {
  // The entry is read for its path only: versions need no valid digest.
  Set("", Fixture("version_with_translation.dll") + "|not checked");
  EXPECT_EQ(Versions(R"({"init": "get_versions", "id": "7", "tabid": "t1", "m": "dex"})"),
            R"({"get_versions": true, "id": "7", "tabid": "t1", "daemon":")" + daemon_ +
                R"(","ex":"","m":[{"name":"dex","version":"2.2.0.3192"}]})");
  // Without id and tabid (a numeric id reads as empty) and without modules.
  EXPECT_EQ(Versions(R"({"init": "get_versions", "id": 7, "m": ""})"),
            R"({"get_versions": true, "daemon":")" + daemon_ + R"(","ex":"","m":[]})");
  EXPECT_EQ(Versions(R"({"init": "get_versions"})"),
            R"({"get_versions": true, "daemon":")" + daemon_ + R"(","ex":"","m":[]})");
  // Other init values, and texts that are not JSON, get nothing.
  EXPECT_EQ(Versions(R"({"init": "get_version", "m": "dex"})"), "");
  EXPECT_EQ(Versions(R"({"init": "get_versions", "m": "dex")"), "");
}

TEST_F(VersionReportTest, ModulesTranslationsAndProtocolLibrary) {
  Set("", "list:dex,nt,first");
  Set("dex", Fixture("version_with_translation.dll") + "|x");
  Set("nt", Fixture("version_without_translation.dll"));
  Set("first", Fixture("version_first_translation_without_product_version.dll") + "|x");
  Set("Lattix", dir_.string());
  fs::copy_file(Fixture("version_two_translations.dll"), dir_ / kProtocolLibraryFileName);

  const std::string request =
      R"({"init": "get_versions", "id": "8", "tabid": "t2", "m": "dex,,nt, b,first,unknown"})";
  const std::string tail = R"(","m":[{"name":"dex","version":"2.2.0.3192"},)"
                           R"({"name":"nt","version":"3.1.0.7 %s"},{"name":" b","version":""},)"
                           R"({"name":"first","version":""},{"name":"unknown","version":""}]})";
  auto expected = [&](const char *language) {
    std::string text = R"({"get_versions": true, "id": "8", "tabid": "t2", "daemon":")" + daemon_ +
                       R"(","ex":"4.0 )" + language + tail;
    text.replace(text.find("%s"), 2, language);
    return text;
  };
  // Without a single translation the user's language picks the table.
  EXPECT_EQ(Versions(request), expected("en"));
  ::setenv("LANG", "ko_KR.UTF-8", 1);
  EXPECT_EQ(Versions(request), expected("ko"));
}

TEST_F(VersionReportTest, ProductVersionOfFilesWithoutOne) {
  EXPECT_EQ(GetProductVersion(LATTIX_STAMPED_BINARY), daemon_);
  EXPECT_EQ(GetProductVersion(Fixture("version_with_translation.rc")), "");
  EXPECT_EQ(GetProductVersion((dir_ / "missing.so").string()), "");
  EXPECT_EQ(GetProductVersion(""), "");
  EXPECT_EQ(ListModuleVersions("mirelle", "talvora", ""), "[]");
}

}  // namespace
}  // namespace lattix
