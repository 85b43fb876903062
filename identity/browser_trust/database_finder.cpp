// Where browsers keep their NSS databases under a home folder. Firefox names its profiles in
// profiles.ini; Chromium and Chrome share one database per home (the snap and flatpak sandboxes
// each have a home of their own).
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "identity/browser_trust.h"
#include "platform/file_system_path.h"

namespace fs = std::filesystem;

namespace lattix::browser_trust {
namespace {

struct ChromiumHome {
  std::string_view browser;
  std::string_view folder;  // relative to home
};

constexpr ChromiumHome kChromiumHomes[] = {
    {"Chromium/Chrome", ".pki/nssdb"},
    {"Chromium (snap)", "snap/chromium/current/.pki/nssdb"},
    {"Chromium (flatpak)", ".var/app/org.chromium.Chromium/.pki/nssdb"},
    {"Chrome (flatpak)", ".var/app/com.google.Chrome/.pki/nssdb"},
};

struct FirefoxHome {
  std::string_view browser;
  std::string_view profiles_ini;  // relative to home
};

constexpr FirefoxHome kFirefoxHomes[] = {
    {"Firefox", ".mozilla/firefox/profiles.ini"},
    // Newer Firefox keeps profiles.ini in the XDG config folder.
    {"Firefox", ".config/mozilla/firefox/profiles.ini"},
    {"Firefox (snap)", "snap/firefox/common/.mozilla/firefox/profiles.ini"},
    {"Firefox (flatpak)", ".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini"},
};

std::string Utf8(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct ListedProfile {
  std::string name;
  std::string path;
  bool relative = true;  // Firefox's own default when IsRelative is missing
};

// The [ProfileN] sections of profiles.ini; [Install...] and [General] name no further profiles.
std::vector<ListedProfile> ReadProfilesIni(const fs::path &ini) {
  std::vector<ListedProfile> profiles;
  std::ifstream in(ini);
  std::string line;
  bool in_profile = false;
  while (std::getline(in, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      in_profile = text.starts_with("[Profile") && text.back() == ']';
      if (in_profile) profiles.emplace_back();
      continue;
    }
    const auto equals = text.find('=');
    if (!in_profile || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    if (key == "Name") profiles.back().name = value;
    if (key == "Path") profiles.back().path = value;
    if (key == "IsRelative") profiles.back().relative = value != "0";
  }
  return profiles;
}

class Collector {
 public:
  // Takes folder when it holds a database and is not taken already under another name.
  void Offer(std::string browser, const fs::path &folder) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / "cert9.db", ec)) return;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !seen_.insert(real).second) return;
    found_.push_back({std::move(browser), Utf8(folder.lexically_normal())});
  }
  std::vector<BrowserDatabase> Take() { return std::move(found_); }

 private:
  std::set<fs::path> seen_;
  std::vector<BrowserDatabase> found_;
};

}  // namespace

std::vector<BrowserDatabase> FindBrowserDatabases(const std::string &home) {
  const std::optional<fs::path> root = platform::FileSystemPath(home);
  if (!root) return {};
  Collector collector;
  for (const ChromiumHome &chromium : kChromiumHomes) {
    collector.Offer(std::string(chromium.browser), *root / chromium.folder);
  }
  for (const FirefoxHome &firefox : kFirefoxHomes) {
    const fs::path ini = *root / firefox.profiles_ini;
    for (const ListedProfile &profile : ReadProfilesIni(ini)) {
      const std::optional<fs::path> path = platform::FileSystemPath(profile.path);
      if (!path) continue;
      const fs::path folder = profile.relative ? ini.parent_path() / *path : *path;
      const std::string name = profile.name.empty() ? profile.path : profile.name;
      collector.Offer(std::string(firefox.browser) + " profile " + name, folder);
    }
  }
  return collector.Take();
}

}  // namespace lattix::browser_trust
