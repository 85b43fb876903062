// FindBrowserDatabases on a fake home: every place a browser keeps its database, the Firefox
// profiles listed in profiles.ini, and nothing ever made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "identity/browser_trust.h"
#include "lattix_test/scoped_temp_folder.h"

namespace fs = std::filesystem;
using lattix::browser_trust::BrowserDatabase;
using lattix::browser_trust::FindBrowserDatabases;

namespace {

// An empty cert9.db stands in for a real database. The tests expect such a folder to be listed, so
// discovery has to go by the file being there, not by its content.
void MakeDatabase(const fs::path &folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "cert9.db") << "";
}

void WriteText(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the CRLF and LF line ends exactly as the tests spell them.
  std::ofstream(file, std::ios::binary) << text;
}

// Collects the relative path of each entry below root. Comparing two such sets shows entries added
// or removed, not changed content.
std::set<std::string> Tree(const fs::path &root) {
  std::set<std::string> entries;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    entries.insert(entry.path().lexically_relative(root).string());
  }
  return entries;
}

// Gives folders relative to home, so the expected values do not depend on where the temporary
// folder lies. The step is purely lexical: links are not resolved, and a database outside home
// shows up with a leading "../". The order of discovery is kept.
std::vector<std::pair<std::string, std::string>> Found(const fs::path &home) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const BrowserDatabase &db : FindBrowserDatabases(home.string())) {
    found.emplace_back(db.browser, fs::path(db.folder).lexically_relative(home).string());
  }
  return found;
}

// Sets up the four fixed .pki/nssdb places and four Firefox homes, each of these with its own
// profiles.ini, then checks names, folders and order in a single comparison.
TEST(DatabaseDiscovery, FindsEveryBrowserHomeAndListedProfileInOrderAndCreatesNothing) {
  lattix::testing::ScopedTempFolder temp;
  const fs::path home = temp / "home";
  const fs::path elsewhere = temp / "elsewhere-profile";  // an absolute Path= outside the home
  MakeDatabase(home / ".pki/nssdb");
  MakeDatabase(home / "snap/chromium/current/.pki/nssdb");
  MakeDatabase(home / ".var/app/org.chromium.Chromium/.pki/nssdb");
  MakeDatabase(home / ".var/app/com.google.Chrome/.pki/nssdb");
  const fs::path firefox = home / ".mozilla/firefox";
  MakeDatabase(firefox / "abc.default-esr");
  MakeDatabase(elsewhere);
  fs::create_directories(firefox / "never-started");  // listed, but no cert9.db yet
  // CRLF lines, an [Install] section naming a profile again, a profile without IsRelative.
  WriteText(firefox / "profiles.ini",
            "[Install4F96D1932A9F858E]\r\nDefault=abc.default-esr\r\nLocked=1\r\n\r\n"
            "[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=" +
                elsewhere.string() +
                "\r\n\r\n"
                "[Profile0]\r\nName=default-esr\r\nIsRelative=1\r\nPath=abc.default-esr\r\n"
                "Default=1\r\n\r\n"
                "[Profile2]\r\nName=fresh\r\nIsRelative=1\r\nPath=never-started\r\n\r\n"
                "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
  const fs::path xdg = home / ".config/mozilla/firefox";
  MakeDatabase(xdg / "x1.default");
  WriteText(xdg / "profiles.ini", "[Profile0]\nName=newer\nIsRelative=1\nPath=x1.default\n");
  const fs::path snap = home / "snap/firefox/common/.mozilla/firefox";
  MakeDatabase(snap / "s1.default");
  // IsRelative is left out here, yet the profile is expected below the folder of this
  // profiles.ini: without the key a path counts as relative.
  WriteText(snap / "profiles.ini", "[Profile0]\nName=default\nPath=s1.default\n");
  const fs::path flatpak = home / ".var/app/org.mozilla.firefox/.mozilla/firefox";
  MakeDatabase(flatpak / "f1.default");
  WriteText(flatpak / "profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=f1.default\n");

  // Taken after the whole setup and just before the call, so a difference afterwards comes from
  // discovery.
  const std::set<std::string> before = Tree(temp.path());
  const auto found = Found(home);
  // Within one profiles.ini the order is that of the sections in the file, not of their numbers,
  // so Profile1 (work) comes before Profile0 (default-esr). Profile2 has no row because its folder
  // holds no cert9.db, and the [Install] section adds no second row for abc.default-esr.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Chromium/Chrome", ".pki/nssdb"},
      {"Chromium (snap)", "snap/chromium/current/.pki/nssdb"},
      {"Chromium (flatpak)", ".var/app/org.chromium.Chromium/.pki/nssdb"},
      {"Chrome (flatpak)", ".var/app/com.google.Chrome/.pki/nssdb"},
      {"Firefox profile work", "../elsewhere-profile"},
      {"Firefox profile default-esr", ".mozilla/firefox/abc.default-esr"},
      {"Firefox profile newer", ".config/mozilla/firefox/x1.default"},
      {"Firefox (snap) profile default", "snap/firefox/common/.mozilla/firefox/s1.default"},
      {"Firefox (flatpak) profile default",
       ".var/app/org.mozilla.firefox/.mozilla/firefox/f1.default"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(Tree(temp.path()), before);
}

// Neither an existing folder nor an entry in profiles.ini is enough to be reported, and a home
// that does not exist gives an empty list rather than an error.
TEST(DatabaseDiscovery, AHomeWithoutDatabasesGivesNoneAndStaysEmpty) {
  lattix::testing::ScopedTempFolder temp;
  const fs::path home = temp / "home";
  // Browsers installed but never started: their folders exist, no cert9.db anywhere.
  fs::create_directories(home / ".pki/nssdb");
  WriteText(home / ".mozilla/firefox/profiles.ini", "[Profile0]\nName=x\nIsRelative=1\nPath=x\n");
  const std::set<std::string> before = Tree(temp.path());
  EXPECT_TRUE(FindBrowserDatabases(home.string()).empty());
  EXPECT_TRUE(FindBrowserDatabases((temp / "no-such-home").string()).empty());
  // The tree starts above both homes, so this also shows that asking about no-such-home did not
  // create it.
  EXPECT_EQ(Tree(temp.path()), before);
}

// Three profile entries lead to one folder. Their paths differ as text, the last one also by "./"
// and a trailing slash, so comparing the strings as written would list the database three times.
TEST(DatabaseDiscovery, OneFolderReachedTwiceIsListedOnce) {
  lattix::testing::ScopedTempFolder temp;
  const fs::path home = temp / "home";
  const fs::path firefox = home / ".mozilla/firefox";
  MakeDatabase(firefox / "p.default");
  // The same profile by a relative path, by an absolute one, and through a link.
  fs::create_directory_symlink(firefox / "p.default", firefox / "link");
  WriteText(firefox / "profiles.ini",
            "[Profile0]\nName=a\nIsRelative=1\nPath=p.default\n\n"
            "[Profile1]\nName=b\nIsRelative=0\nPath=" +
                (firefox / "p.default").string() +
                "\n\n"
                "[Profile2]\nName=c\nIsRelative=1\nPath=./link/\n");
  const auto found = Found(home);
  // ASSERT ends the test here on a wrong count, so found[0] is not read from an empty list.
  ASSERT_EQ(found.size(), 1u);
  // The first entry in the file gives the name; b and c are dropped as repeats.
  EXPECT_EQ(found[0].first, "Firefox profile a");
}

}  // namespace
