#include "host/version_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "host/dispatcher.h"
#include "host/program_path.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "platform/registry.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const char *name) { return (fs::path(LATTIX_VERSION_FIXTURES) / name).string(); }

class VersionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bridge program's own version comes from a binary stamped by the build.
    SetProgramPath(LATTIX_STAMPED_BINARY);
  }

  void Set(const std::string &name, const std::string &text) {
    ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine,
                                              "Software\\Norvane\\Lattix\\mirelle", name, text));
  }
  std::string Versions(const std::string &request) {
    return DispatchRequest(ModuleKey{"talvora", "mirelle"}, request, 1);
  }

  testing::ScopedTempFolder dir_{"lattix-versions"};
  testing::ScopedTestHives hives_;
  // The user's language is English unless a test says otherwise.
  testing::ScopedEnvironment lc_all_{"LC_ALL", std::nullopt};
  testing::ScopedEnvironment lc_messages_{"LC_MESSAGES", std::nullopt};
  testing::ScopedEnvironment lang_{"LANG", "en_US.UTF-8"};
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
  Set("Lattix", dir_.path().string());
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
#ifndef _WIN32
  // POSIX takes the user's language from the environment; Windows fixes it at logon.
  testing::ScopedEnvironment korean("LANG", "ko_KR.UTF-8");
  EXPECT_EQ(Versions(request), expected("ko"));
#endif
}

TEST_F(VersionReportTest, ProductVersionOfFilesWithoutOne) {
  EXPECT_EQ(GetProductVersion(LATTIX_STAMPED_BINARY), daemon_);
  EXPECT_EQ(GetProductVersion(Fixture("version_with_translation.rc")), "");
  EXPECT_EQ(GetProductVersion((dir_ / "missing.so").string()), "");
  EXPECT_EQ(GetProductVersion(""), "");
  EXPECT_EQ(ListModuleVersions(ModuleKey{"talvora", "mirelle"}, ""), "[]");
}

}  // namespace
}  // namespace lattix
