/*
 * Checks the module findings against plug-in files written to disk and registry text imported for
 * the test. The fixture's tests compare the complete list of findings, joined into lines, so order
 * and wording count as much as the verdicts. ServingPath is also tested alone, without files or
 * registry.
 */
#include "module_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/module_digest.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "platform/registry.h"

namespace lattix::status {
namespace {

class ModuleReportTest : public ::testing::Test {
 protected:
  std::string Write(const char *name, const std::string &contents) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
  }
  // Hashes the file as it is at the time of the call, so the file must be written first. The
  // product comes before the vendor here, the reverse of ModuleKey.
  static std::string Entry(const std::string &path, const char *product, const char *vendor) {
    return path + "|" + EncodeDigestText(ComputeModuleDigest(ModuleKey{vendor, product}, path));
  }
  // Returns void because ASSERT_TRUE needs that. A failed import ends only this function; the test
  // itself runs on and then compares its findings.
  static void Import(const std::string &sections) {
    const platform::Expected<void> imported =
        platform::RegistryImport("Windows Registry Editor Version 5.00\n" + sections);
    ASSERT_TRUE(imported) << imported.error().what << "\n" << sections;
  }
  // name|path|state|detail, one per finding of every configured product.
  static std::vector<std::string> Findings() {
    std::vector<std::string> lines;
    for (const ConfiguredProduct &product : ReadConfiguredProducts()) {
      for (const ModuleFinding &f : CheckProduct(product)) {
        const char *state = f.state == ModuleState::kVerifies ? "verifies"
                            : f.state == ModuleState::kFails  ? "fails"
                                                              : "not checked";
        // Empty fields leave their bars side by side, as in "unserved||not checked|no page path
        // serves this product".
        lines.push_back(f.name + "|" + f.path + "|" + state + "|" + f.detail);
      }
    }
    return lines;
  }

  // GoogleTest builds a new fixture for each test, so files written by one test are not in the
  // folder of the next.
  testing::ScopedTempFolder dir_{"lattix-status-modules"};
  testing::ScopedTestHives hives_;
};

TEST_F(ModuleReportTest, SaysForEveryEntryWhetherAndWhyItVerifies) {
  const std::string good = Write("good.so", "plug-in");
  const std::string changed = Write("changed.so", "plug-in");
  const std::string empty = Write("empty.so", "");
  const std::string missing = (dir_ / "missing.so").string();
  // Must be made before the file is rewritten below; afterwards the digest would fit the new
  // contents and the entry would verify.
  const std::string changed_entry = Entry(changed, "linnetry", "norvane");
  Write("changed.so", "plug-in, changed after its entry was written");
  // Both prefixes leave the bracket open; the product name and "]" that follow complete the
  // section header.
  const std::string lm = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\";
  const std::string cu = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\";
  // The entries ending in "|AAAA" belong to an empty and a missing file: the expected reason names
  // the file's problem, not the digest. The quorbit entry is a bare path, which gives the case
  // without a separator.
  Import(lm + "mirelle]\n@=\"" + Entry(good, "mirelle", "talvora") + "\"\n" +
         // Spelled otherwise than its page path: the digest is made with the path's spelling.
         cu + "Tidewell]\n@=\"" + Entry(good, "tidewell", "norvane") + "\"\n" + lm +
         "linnetry]\n@=\"list:dex,gone,changed,empty\"\n\"dex\"=\"" +
         Entry(good, "linnetry", "norvane") + "\"\n\"changed\"=\"" + changed_entry +
         "\"\n\"empty\"=\"" + empty + "|AAAA\"\n" + lm + "quorbit]\n@=\"" + good + "\"\n" + lm +
         "harbinor]\n@=\"" + missing + "|AAAA\"\n" +
         // Made for another vendor: the digest depends on both names.
         lm + "velattix]\n@=\"" + Entry(good, "velattix", "talvora") + "\"\n" + lm +
         "devlattix]\n@=\"" + good + "|not*base64\"\n" + lm + "unserved]\n@=\"" +
         Entry(good, "unserved", "nobody") + "\"\n" +
         // The bridge's own key is no product.
         cu + "lattix]\n@=\"whatever\"\n");

  // Products come in the order of their lower-case keys, not of their vendors: "Tidewell" follows
  // quorbit, although a capital would sort first. Within linnetry the order is that of its list,
  // dex, gone, changed, empty, and not that of the values below it. The failing velattix line
  // carries the path's vendor, vellumor, while its digest was made for talvora.
  const std::vector<std::string> expected = {
      "devnorvane.devlattix|" + good + "|fails|the digest text is not Base64",
      "pellucor.harbinor|" + missing + "|fails|the file is missing",
      "norvane.linnetry.dex|" + good + "|verifies|",
      "norvane.linnetry.gone||fails|the listed module has no value",
      "norvane.linnetry.changed|" + changed +
          "|fails|the digest does not match (the file changed since the entry was written)",
      "norvane.linnetry.empty|" + empty + "|fails|the file is empty",
      "talvora.mirelle|" + good + "|verifies|",
      "norvane.quorbit||fails|no \"|\" in the entry",
      "norvane.tidewell|" + good + "|verifies|",
      "unserved||not checked|no page path serves this product",
      "vellumor.velattix|" + good +
          "|fails|the digest does not match (the file changed since the entry was written)",
  };
  EXPECT_EQ(Findings(), expected);
}

TEST_F(ModuleReportTest, ProductKeysWithoutUsableEntries) {
  const std::string good = Write("good.so", "plug-in");
  const std::string lm = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\";
  const std::string cu = "[HKEY_CURRENT_USER\\Software\\Norvane\\Lattix\\";
  // HKCU's key hides HKLM's good entry, as it does for the module host.
  Import(cu + "mirelle]\n\"Lattix\"=\"/opt\"\n" + lm + "mirelle]\n@=\"" +
         Entry(good, "mirelle", "talvora") + "\"\n" + lm + "quorbit]\n@=\"list:,\"\n" + lm +
         "tidewell]\n@=\"" + good + "|\"\n");
  // One line for mirelle shows that the two hives' keys are merged and not reported twice. A bar
  // with nothing after it still separates, so tidewell keeps its path and fails on the digest
  // text, unlike an entry without a bar.
  const std::vector<std::string> expected = {
      "talvora.mirelle||fails|the product key has no module entry",
      "norvane.quorbit||fails|the module list names no module",
      "norvane.tidewell|" + good + "|fails|the digest text is not Base64",
  };
  EXPECT_EQ(Findings(), expected);
}

TEST(ServingPath, FindsTheVendorOfAServedProduct) {
  const std::optional<ServedProduct> served = ServingPath("MIRELLE");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->vendor, "talvora");
  EXPECT_EQ(served->product, "mirelle");
  EXPECT_EQ(served->path, "/talvora/mirelle/Call");
  // "talvora" occurs in a served path, but as the vendor, and only the product part is compared.
  EXPECT_FALSE(ServingPath("talvora"));
  EXPECT_FALSE(ServingPath(""));
}

}  // namespace
}  // namespace lattix::status
