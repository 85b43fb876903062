// Why an entry fails, and the entries a product key configures, as reports see them; the host's
// own reading (module_config_test) must agree with both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/module_config.h"
#include "host/module_digest.h"
#include "installation/module_entry.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "platform/registry.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

class ModuleEntryCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = Write("plugin.so", "plug-in bytes");
    digest_ = EncodeDigestText(ComputeModuleDigest(ModuleKey{"talvora", "mirelle"}, plugin_));
    ASSERT_FALSE(digest_.empty());
  }

  std::string Write(const char *name, const std::string &contents) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
  }

  // Replaces "{P}" by the plug-in's path and "{D}" by its digest text.
  std::string Filled(std::string text) const {
    for (auto [mark, value] :
         {std::pair<std::string, std::string>{"{P}", plugin_}, {"{D}", digest_}}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, value);
    }
    return text;
  }

  testing::ScopedTempFolder dir_{"lattix-entry-check"};
  std::string plugin_;
  std::string digest_;
};

TEST_F(ModuleEntryCheckTest, NamesTheReasonAndAgreesWithTheHost) {
  Write("empty.so", "");
  fs::create_directory(dir_ / "folder.so");
  const std::string folder = (dir_ / "folder.so").string();
  const std::string changed = Write("changed.so", "plug-in bytes, changed");
  struct Case {
    std::string entry;
    ModuleEntryCheck expected;
  };
  const std::vector<Case> cases = {
      {"{P}|{D}", ModuleEntryCheck::kVerified},
      {"{P}", ModuleEntryCheck::kNoSeparator},
      {"", ModuleEntryCheck::kNoSeparator},
      {(dir_ / "missing.so").string() + "|{D}", ModuleEntryCheck::kFileUnusable},
      {(dir_ / "empty.so").string() + "|{D}", ModuleEntryCheck::kFileUnusable},
      {folder + "|{D}", ModuleEntryCheck::kFileUnusable},
      {"|{D}", ModuleEntryCheck::kFileUnusable},
      // The file decides first: a missing file with a bad digest is reported as missing.
      {(dir_ / "missing.so").string() + "|***", ModuleEntryCheck::kFileUnusable},
      {"{P}|", ModuleEntryCheck::kDigestNotBase64},
      {"{P}|not base64!", ModuleEntryCheck::kDigestNotBase64},
      {"{P}|YWJj", ModuleEntryCheck::kMismatch},  // Base64, but not 32 bytes
      {changed + "|{D}", ModuleEntryCheck::kMismatch},
      // Only the first "|" splits: the rest belongs to the digest text.
      {"{P}|{D}|", ModuleEntryCheck::kDigestNotBase64},
  };
  for (const Case &c : cases) {
    const std::string entry = Filled(c.entry);
    SCOPED_TRACE(entry);
    const ModuleEntryCheck check = CheckModuleEntry(ModuleKey{"talvora", "mirelle"}, entry);
    EXPECT_EQ(check, c.expected);
    // The host loads exactly the entries that verify.
    const std::size_t bar = entry.find('|');
    if (bar != std::string::npos) {
      EXPECT_EQ(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, entry.substr(0, bar), entry.substr(bar + 1)),
                check == ModuleEntryCheck::kVerified);
    }
  }
  // The digest belongs to product and vendor: the same file under another vendor does not match.
  EXPECT_EQ(CheckModuleEntry(ModuleKey{"norvane", "mirelle"}, Filled("{P}|{D}")),
            ModuleEntryCheck::kMismatch);
}

TEST_F(ModuleEntryCheckTest, ListsTheEntriesTheHostReads) {
  testing::ScopedTestHives hives;
  const std::string cu = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n";
  const std::string lm = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\n";
  using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    const char *what;
    std::string sections;
    std::optional<Entries> expected;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"no product key", "", std::nullopt},
      {"one entry", lm + "@=\"/a.so|x\"\n", Entries{{"", "/a.so|x"}}},
      {"no default value", lm + "\"Lattix\"=\"/opt\"\n", Entries{{"", none}}},
      {"a number as default value", lm + "@=dword:00000001\n", Entries{{"", none}}},
      {"too long for the host", lm + "@=\"/" + std::string(300, 'x') + "\"\n", Entries{{"", none}}},
      {"HKCU hides HKLM", cu + "\"Lattix\"=\"/opt\"\n" + lm + "@=\"/a.so|x\"\n",
       Entries{{"", none}}},
      {"a list, each name once, empty names skipped",
       lm + "@=\"list:dex,,other,dex,\"\n\"dex\"=\"/d.so|y\"\n",
       Entries{{"dex", "/d.so|y"}, {"other", none}}},
      {"a list that names nothing", lm + "@=\"list:\"\n\"dex\"=\"/d.so|y\"\n", Entries{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hives.Clear();
    if (!c.sections.empty()) {
      const platform::Expected<void> imported =
          platform::RegistryImport("Windows Registry Editor Version 5.00\n" + c.sections);
      ASSERT_TRUE(imported) << imported.error().what;
    }
    const std::optional<std::vector<ConfiguredEntry>> entries = ReadConfiguredEntries("mirelle");
    ASSERT_EQ(entries.has_value(), c.expected.has_value());
    if (!entries) continue;
    Entries got;
    for (const ConfiguredEntry &e : *entries) got.emplace_back(e.module, e.entry);
    EXPECT_EQ(got, *c.expected);
    // What the host reads for each listed module is the same text, or empty.
    for (const ConfiguredEntry &e : *entries) {
      const ModuleId id{"talvora", "mirelle", e.module.empty() ? "dex" : e.module};
      EXPECT_EQ(ReadModuleConfigForVersions(id), installation::ParseModuleEntry(e.entry.value_or("")).path);
    }
  }
}

}  // namespace
}  // namespace lattix
