/*
 * Runs the module configuration readers against registry hives and a plug-in file that belong to
 * the test. SetUp writes the file and computes its valid digest, Configure puts both into registry
 * text and imports it, and the tests compare what the readers return. One test walks a table of
 * cases through the reader for loading, which blocks an entry whose digest fails, and the reader
 * for versions, which still gives that entry's path. The other follows the protocol folder through
 * a series of imports that build on each other.
 */
#include "host/module_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "host/module_digest.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "platform/registry.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

// Hives of the test's own, and one plug-in file with its valid module entry.
class ModuleConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = (dir_ / "AMdexMain.so").string();
    std::ofstream(plugin_, std::ios::binary) << "plug-in bytes";
    // The digest is made for this vendor and product as well as for the file, so the ids in the
    // tests must use the same two names.
    digest_ = EncodeDigestText(ComputeModuleDigest(ModuleKey{"talvora", "mirelle"}, plugin_));
    // Stops here because an empty digest would make the valid entries in the table fail for a
    // misleading reason.
    ASSERT_FALSE(digest_.empty());
  }

  // Writes "[HIVE\Software\Norvane\Lattix\mirelle]" sections; {P} is the plug-in path and
  // {D} its valid digest text, both escaped as .reg strings (a Windows path has backslashes).
  void Configure(const std::string &sections) {
    std::string text = "Windows Registry Editor Version 5.00\n" + sections;
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{P}", RegEscaped(plugin_)},
                               {"{D}", RegEscaped(digest_)}}) {
      // Both marks are 3 characters long. The search starts from the front after each replacement,
      // so a value must not contain its own mark, or the loop would not end.
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, value);
    }
    const platform::Expected<void> imported = platform::RegistryImport(text);
    ASSERT_TRUE(imported) << imported.error().what << "\n" << text;
  }

  // Puts a backslash before each backslash and quote, so C:\a becomes C:\\a and the import reads
  // the original text back.
  static std::string RegEscaped(const std::string &text) {
    std::string escaped;
    for (const char c : text) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    return escaped;
  }

  testing::ScopedTempFolder dir_{"lattix-config"};
  testing::ScopedTestHives hives_;
  std::string plugin_;
  std::string digest_;
};

struct ConfigCase {
  const char *what;
  std::string sections;
  std::string module;
  // An empty text differs from nothing here: it stands for a list that does not name the module,
  // which LoadPlugin reports as a library that was not loaded and not as a blocked one.
  std::optional<std::string> for_loading;  // "{P}" for the plug-in path; nothing: blocked
  std::string for_versions;
};

const std::string kCu = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\mirelle]\n";
const std::string kLm = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\n";

TEST_F(ModuleConfigTest, ReadsEntriesAsConfigured) {
  const std::optional<std::string> block;
  // The path alone has 301 characters. The value is expected to count as unread, so even the
  // reader for versions gives no path.
  const std::string long_path = "/" + std::string(300, 'x') + "|{D}";
  // The cases go from the choice of hive, through the form of a single entry, to lists and
  // unreadable values. A product key in HKCU hides the one in HKLM even when it has no default
  // value. A list only says which modules exist: each named module needs a value of its own in the
  // same hive. Names are taken exactly as written, so "list:a, dex" names " dex" with its blank,
  // and "LIST:dex" is no list but a plain entry without a "|".
  const std::vector<ConfigCase> cases = {
      {"no product key anywhere", "", "dex", block, ""},
      {"key without default value", kLm + "\"other\"=\"x\"\n", "dex", block, ""},
      {"HKLM entry", kLm + "@=\"{P}|{D}\"\n", "dex", "{P}", "{P}"},
      {"one entry serves every module", kLm + "@=\"{P}|{D}\"\n", "anything", "{P}", "{P}"},
      {"HKCU entry wins over HKLM", kCu + "@=\"{P}|{D}\"\n" + kLm + "@=\"/elsewhere|{D}\"\n", "dex",
       "{P}", "{P}"},
      {"HKCU key without default hides HKLM", kCu + "\"Lattix\"=\"/opt\"\n" + kLm + "@=\"{P}|{D}\"\n",
       "dex", block, ""},
      {"entry without |", kLm + "@=\"{P}\"\n", "dex", block, "{P}"},
      {"entry with empty digest", kLm + "@=\"{P}|\"\n", "dex", block, "{P}"},
      {"digest of another file", kLm + "@=\"{P}|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"\n", "dex",
       block, "{P}"},
      {"only the first | splits", kLm + "@=\"{P}|{D}|more\"\n", "dex", block, "{P}"},
      {"file missing", kLm + "@=\"{P}.gone|{D}\"\n", "dex", block, "{P}.gone"},
      {"list: names the module", kLm + "@=\"list:a,dex\"\n\"dex\"=\"{P}|{D}\"\n", "dex", "{P}", "{P}"},
      {"list: without the module", kLm + "@=\"list:a,dex\"\n\"c\"=\"{P}|{D}\"\n", "c", "", ""},
      {"list: with a blank keeps it in the name", kLm + "@=\"list:a, dex\"\n\"dex\"=\"{P}|{D}\"\n",
       "dex", "", ""},
      {"list: name with the blank", kLm + "@=\"list:a, dex\"\n\" dex\"=\"{P}|{D}\"\n", " dex", "{P}",
       "{P}"},
      {"list: skips empty pieces", kLm + "@=\"list:,,dex,\"\n\"dex\"=\"{P}|{D}\"\n", "dex", "{P}", "{P}"},
      {"list: value missing", kLm + "@=\"list:dex\"\n", "dex", block, ""},
      {"list: value in the other hive is not read",
       kCu + "@=\"list:dex\"\n" + kLm + "\"dex\"=\"{P}|{D}\"\n", "dex", block, ""},
      {"list: is case-sensitive", kLm + "@=\"LIST:dex\"\n", "dex", block, "LIST:dex"},
      {"module names are case-sensitive in the list", kLm + "@=\"list:dex\"\n\"dex\"=\"{P}|{D}\"\n",
       "DEX", "", ""},
      {"value too long for its buffer", kLm + "@=\"" + long_path + "\"\n", "dex", block, ""},
      {"default value of the wrong type", kLm + "@=dword:00000001\n", "dex", block, ""},
  };
  for (const ConfigCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, values of earlier cases could remain: an HKCU key left behind would hide the
    // HKLM entries of the cases after it.
    hives_.Clear();
    Configure(c.sections);
    auto expand = [&](std::string text) {
      // Expected values have the mark only at the front, so "{P}.gone" becomes the plug-in path
      // with ".gone" after it. The path goes in unescaped, because the readers return the text as
      // it was before escaping.
      if (text.rfind("{P}", 0) == 0) text.replace(0, 3, plugin_);
      return text;
    };
    const ModuleId id{"talvora", "mirelle", c.module};
    std::optional<std::string> for_loading = c.for_loading;
    if (for_loading) for_loading = expand(*for_loading);
    EXPECT_EQ(ReadModuleConfigForLoading(id), for_loading);
    EXPECT_EQ(ReadModuleConfigForVersions(id), expand(c.for_versions));
  }
}

TEST_F(ModuleConfigTest, ProtocolFolderFollowsTheSameHiveRule) {
  EXPECT_EQ(ReadProtocolFolder("mirelle"), "");
  Configure(kLm + "\"Lattix\"=\"/opt/talvora\"\n");
  EXPECT_EQ(ReadProtocolFolder("mirelle"), "/opt/talvora");
  Configure(kCu + "@=\"x\"\n");
  // The HKCU key now exists but holds only a default value, and that is enough to hide the folder
  // set in HKLM.
  EXPECT_EQ(ReadProtocolFolder("mirelle"), "");
  // Registry value names ignore case, so "lattix" is found where the first import wrote "Lattix".
  Configure(kCu + "\"lattix\"=\"/home/u/talvora\"\n");
  EXPECT_EQ(ReadProtocolFolder("mirelle"), "/home/u/talvora");
  // The folder belongs to one product: another product without a key gets an empty text.
  EXPECT_EQ(ReadProtocolFolder("other"), "");
}

}  // namespace
}  // namespace lattix
