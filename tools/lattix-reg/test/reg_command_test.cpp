/*
 * Drives RunRegCommand in-process and checks its exit code, its two output streams and, where a
 * command must leave the store alone, the raw hive file. Run gives each command new streams, so
 * commands in one test share only the registry store under hives_ and the files in dir_. Order
 * within a test therefore matters: later queries, exports and verifications read what earlier adds
 * and imports stored. The last two tests also tie module-entry's text to VerifyModuleFile and to
 * what verify reports.
 */
#include "reg_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/module_digest.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class RegCommandTest : public ::testing::Test {
 protected:

  Outcome Run(const std::vector<std::string> &args, const std::string &input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = RunRegCommand(args, in, out, err);
    return {code, out.str(), err.str()};
  }
  // Reads the hive file's text as it stands on disk, so a before-and-after comparison catches
  // changes that a query would not show. A file that cannot be opened gives an empty string.
  std::string Hive(const char *tag) const {
    std::ifstream in(hives_.folder() / (std::string(tag) + ".reg"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::ScopedTempFolder dir_{"lattix-reg"};
  testing::ScopedTestHives hives_;
  const std::string key_ = "HKLM\\Software\\Norvane\\Lattix\\mirelle";
};

TEST_F(RegCommandTest, AddAndQuery) {
  EXPECT_EQ(Run({"add", key_, "--default", "--string", "list:dex"}).code, kRegExitOk);
  EXPECT_EQ(Run({"add", key_, "-v", "dex", "--string", "/opt/t/AMdexMain.so|abc="}).code, kRegExitOk);
  // Hexadecimal input comes back in decimal: 0x2A is 2 * 16 + 10 = 42.
  EXPECT_EQ(Run({"add", key_, "-v", "n", "--dword", "0x2A"}).code, kRegExitOk);
  EXPECT_EQ(Run({"add", key_ + "\\Sub", "--value", "m", "--dword", "4294967295"}).code, kRegExitOk);

  // The long hive name and the changed case of key and value must still reach the entry added as
  // dex under key_.
  Outcome value = Run({"query", "hkey_local_machine\\software\\norvane\\lattix\\MIRELLE", "-v", "DEX"});
  EXPECT_EQ(value.code, kRegExitOk);
  EXPECT_EQ(value.out, "/opt/t/AMdexMain.so|abc=\n");
  EXPECT_EQ(Run({"query", key_, "--default"}).out, "list:dex\n");
  EXPECT_EQ(Run({"query", key_, "-v", "n"}).out, "42\n");
  // A query without a value name lists the key's own values and then its subkeys by full path.
  // Sub's value m must not appear, because the listing does not descend into subkeys.
  EXPECT_EQ(Run({"query", key_}).out, key_ + "\n"
                                             "    (Default)    REG_SZ    list:dex\n"
                                             "    dex    REG_SZ    /opt/t/AMdexMain.so|abc=\n"
                                             "    n    REG_DWORD    42\n" +
                                          key_ + "\\Sub\n");
  EXPECT_EQ(Run({"help"}).code, kRegExitOk);
  EXPECT_NE(Run({"--help"}).out.find("usage: lattix-reg"), std::string::npos);
}

TEST_F(RegCommandTest, BadArgumentsChangeNothing) {
  ASSERT_EQ(Run({"add", key_, "-v", "keep", "--string", "me"}).code, kRegExitOk);
  const std::string before = Hive("HKLM");
  // Each row must be refused for its arguments alone. Among the less obvious ones, 4294967296 is
  // 2^32, one more than a DWORD holds, a bare HKLM names no key below the hive, and /a|b holds the
  // character that separates path from digest in a module entry.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"query"},
      {"query", "HKXX\\Software"},
      {"query", key_, "-v"},
      {"query", key_, "--default", "extra"},
      {"add", key_},
      {"add", key_, "-v", "x"},
      {"add", key_, "-v", "x", "--string"},
      {"add", key_, "-v", "x", "--text", "y"},
      {"add", key_, "--string", "y"},
      {"add", key_, "-v", "x", "--dword", "12x"},
      {"add", key_, "-v", "x", "--dword", "4294967296"},
      {"add", key_, "-v", "x", "--dword", "-1"},
      {"add", key_, "-v", "x", "--string", "two\nlines"},
      {"add", "HKLM\\Software\\\\Empty", "-v", "x", "--string", "y"},
      {"add", "HKLM\\Software\\", "-v", "x", "--string", "y"},
      {"add", "HKLM", "-v", "x", "--string", "y"},
      {"delete", key_},
      {"delete-tree", "HKLM"},
      {"delete-tree", key_, "extra"},
      {"import"},
      {"export"},
      {"module-entry", "mirelle", "talvora"},
      {"module-entry", "mirelle", "talvora", "/a|b"},
      {"module-entry", "--vendor", "talvora", "--vendor", "x", "/a"},
      {"module-entry", "--vendor", "talvora", "--module", "x", "/a"},
      {"module-entry", "--vendor", "talvora", "/a", "--product", "mirelle"},
      {"module-entry", "--product", "mirelle", "/a"},
      {"verify"},
      {"verify", "mirelle"},
      {"verify", ".mirelle"},
      {"verify", "talvora.mirelle", "extra"},
  };
  for (const std::vector<std::string> &args : bad) {
    std::string shown;
    for (const std::string &arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, kRegExitUsage);
    EXPECT_EQ(outcome.err.rfind("lattix-reg: ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(Hive("HKLM"), before);
  // A refused command must not create a hive file as a side effect either.
  EXPECT_FALSE(fs::exists(hives_.folder() / "HKCU.reg"));
}

TEST_F(RegCommandTest, MissingThingsAndStoreFailures) {
  ASSERT_EQ(Run({"add", key_, "-v", "keep", "--string", "me"}).code, kRegExitOk);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"query", key_ + "\\Nope"},
           {"query", key_, "-v", "nope"},
           {"delete", key_, "-v", "nope"},
           {"delete-tree", key_ + "\\Nope"},
           {"export", "HKCU\\Software"},
           {"import", (dir_ / "missing.reg").string()},
           {"module-entry", "mirelle", "talvora", (dir_ / "missing.so").string()},
       }) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, kRegExitNotFound) << args[0];
    EXPECT_FALSE(outcome.err.empty());
  }
  EXPECT_EQ(Run({"delete", key_, "-v", "KEEP"}).code, kRegExitOk);
  EXPECT_EQ(Run({"delete-tree", "HKLM\\Software\\Norvane"}).code, kRegExitOk);
  // Deleting the tree takes Norvane and what lies below it but leaves the parent, so Software
  // still exists and lists nothing under itself.
  EXPECT_EQ(Run({"query", "HKLM\\Software"}).out, "HKLM\\Software\n");

#ifndef _WIN32
  // A hive file the store cannot understand is left alone (POSIX keeps hives as files).
  std::ofstream(hives_.folder() / "HKCU.reg") << "garbage\n";
  // The existing hive has to be understood before a value can be added to it, so the parse failure
  // must stop the command before it writes.
  Outcome outcome = Run({"add", "HKCU\\Software\\X", "-v", "a", "--string", "b"});
  EXPECT_EQ(outcome.code, kRegExitFailed);
  EXPECT_NE(outcome.err.find("malformed"), std::string::npos) << outcome.err;
  EXPECT_EQ(Hive("HKCU"), "garbage\n");
#endif
}

TEST_F(RegCommandTest, ImportAndExport) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lattix\\mirelle]\n"
      "@=\"list:dex\"\n"
      "\"dex\"=\"/opt/t/AMdexMain.so|abc=\"\n\n";
  EXPECT_EQ(Run({"import", "-"}, text).code, kRegExitOk);
  Outcome exported = Run({"export", key_});
  EXPECT_EQ(exported.code, kRegExitOk);
  EXPECT_EQ(exported.out, text);
  const std::string file = (dir_ / "out.reg").string();
  EXPECT_EQ(Run({"export", key_, file}).code, kRegExitOk);
  // The key is deleted first, so the value found afterwards can only have come from the exported
  // file.
  EXPECT_EQ(Run({"delete-tree", key_}).code, kRegExitOk);
  EXPECT_EQ(Run({"import", file}).code, kRegExitOk);
  EXPECT_EQ(Run({"query", key_, "-v", "dex"}).out, "/opt/t/AMdexMain.so|abc=\n");

  const std::string before = Hive("HKLM");
  Outcome broken = Run({"import", "-"}, text + "\"n\"=dword:zz\n");
  EXPECT_EQ(broken.code, kRegExitFailed);
  EXPECT_NE(broken.err.find("line 7"), std::string::npos) << broken.err;
  EXPECT_EQ(Hive("HKLM"), before);
}

TEST_F(RegCommandTest, ModuleEntryMatchesWhatTheHostVerifies) {
  const std::string plugin = (dir_ / "AMdexMain.so").string();
  // The length 13 (7 + 1 + 5) is passed because a plain C string would end at the NUL byte. The
  // temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(plugin, std::ios::binary) << std::string("plug-in\0bytes", 13);
  // The positional form takes the product first and then the vendor, whereas ModuleKey below takes
  // the vendor first.
  Outcome outcome = Run({"module-entry", "mirelle", "talvora", plugin});
  ASSERT_EQ(outcome.code, kRegExitOk) << outcome.err;
  ASSERT_EQ(outcome.out.rfind(plugin + "|", 0), 0u);
  ASSERT_EQ(outcome.out.back(), '\n');
  // The output is path, "|", digest and newline, so taking off the path length and 2 leaves the
  // digest's own length.
  const std::string digest = outcome.out.substr(plugin.size() + 1, outcome.out.size() - plugin.size() - 2);
  EXPECT_EQ(digest.size(), 44u);
  EXPECT_TRUE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, plugin, digest));
  // Same file and digest under another product name: the digest must depend on the names as well
  // as on the bytes.
  EXPECT_FALSE(VerifyModuleFile(ModuleKey{"talvora", "dex"}, plugin, digest));
  // The named form, in either order, gives the same entry.
  EXPECT_EQ(Run({"module-entry", "--vendor", "talvora", "--product", "mirelle", plugin}).out, outcome.out);
  EXPECT_EQ(Run({"module-entry", "--product", "mirelle", "--vendor", "talvora", plugin}).out, outcome.out);
}

TEST_F(RegCommandTest, VerifySaysWhichEntriesTheHostWouldLoad) {
  const std::string plugin = (dir_ / "AMdexMain.so").string();
  std::ofstream(plugin, std::ios::binary) << "plug-in bytes";
  const std::string entry = Run({"module-entry", "--vendor", "talvora", "--product", "mirelle", plugin}).out;
  // Drops the newline that ends the command's output, since add refuses a string with a line
  // break.
  const std::string good = entry.substr(0, entry.size() - 1);
  // Product and vendor are exchanged here, so the digest is made from the right bytes but the
  // wrong names.
  const std::string swapped = Run({"module-entry", "talvora", "mirelle", plugin}).out;

  // One value serving every module.
  ASSERT_EQ(Run({"add", key_, "--default", "--string", good}).code, kRegExitOk);
  // The default value is itself an entry and not a "list:", so verify prints one line with no
  // module name after the product.
  Outcome outcome = Run({"verify", "talvora.mirelle"});
  EXPECT_EQ(outcome.code, kRegExitOk) << outcome.err;
  EXPECT_EQ(outcome.out, "talvora.mirelle: verified " + plugin + "\n");

  // A list: each module on its own line, and the exit code says one fails.
  ASSERT_EQ(Run({"add", key_, "--default", "--string", "list:dex,swapped,nodigest,gone,absent"}).code, kRegExitOk);
  ASSERT_EQ(Run({"add", key_, "-v", "dex", "--string", good}).code, kRegExitOk);
  ASSERT_EQ(Run({"add", key_, "-v", "swapped", "--string", swapped.substr(0, swapped.size() - 1)}).code, kRegExitOk);
  ASSERT_EQ(Run({"add", key_, "-v", "nodigest", "--string", plugin}).code, kRegExitOk);
  // Pairs a good digest with a path where no file exists, so the failure concerns the file and not
  // the entry's form. The listed name absent gets no value at all, which gives the last case.
  ASSERT_EQ(Run({"add", key_, "-v", "gone", "--string", (dir_ / "gone.so").string() + "|" + good.substr(plugin.size() + 1)}).code, kRegExitOk);
  outcome = Run({"verify", "talvora.mirelle"});
  EXPECT_EQ(outcome.code, kRegExitNotVerified);
  EXPECT_EQ(outcome.out,
            "talvora.mirelle.dex: verified " + plugin + "\n"
            "talvora.mirelle.swapped: fails: the file " + plugin +
            " does not match the entry's digest (another file, or a digest made for another vendor or product)\n"
            "talvora.mirelle.nodigest: fails: the entry \"" + plugin + "\" has no \"|\" before a digest\n"
            "talvora.mirelle.gone: fails: the file " + (dir_ / "gone.so").string() + " is missing\n"
            "talvora.mirelle.absent: fails: the value is missing, not text, or longer than 259 characters\n");
  // The same entries read for another vendor fail as the host would fail them.
  EXPECT_EQ(Run({"verify", "norvane.mirelle"}).code, kRegExitNotVerified);

  // This product has no key, which counts as not found and not as a failed entry.
  EXPECT_EQ(Run({"verify", "talvora.nothing"}).code, kRegExitNotFound);
}

}  // namespace
}  // namespace lattix
