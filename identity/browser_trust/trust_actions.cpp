// Trust, Untrust and TrustIn on one database through certutil.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/browser_trust.h"
#include "certutil_run.h"

namespace lattix::browser_trust {
namespace {

// More than this many certificates under our name means something keeps adding them back.
constexpr int kMostDeletions = 64;

// The base64 bodies of the CERTIFICATE blocks in text, without line breaks: two encodings of the
// same DER are then equal, whatever their line length.
std::vector<std::string> CertificateBodies(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<std::string> bodies;
  std::size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string_view::npos) {
    at += kBegin.size();
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string_view::npos) break;
    std::string body;
    for (char c : text.substr(at, end - at)) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') body += c;
    }
    bodies.push_back(std::move(body));
    at = end + kEnd.size();
  }
  return bodies;
}

std::vector<std::string> SplitFields(std::string_view flags) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = flags.find(',', start);
    fields.emplace_back(flags.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// True when every flag asked for in each field (SSL, S/MIME, code signing) is among present's.
bool CarriesFlags(std::string_view present, std::string_view wanted) {
  const std::vector<std::string> have = SplitFields(present);
  const std::vector<std::string> want = SplitFields(wanted);
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (char flag : want[i]) {
      if (i >= have.size() || have[i].find(flag) == std::string::npos) return false;
    }
  }
  return true;
}

// The trust column of each line of our nickname in certutil -L: "NICKNAME   C,,".
std::vector<std::string> ListedFlags(const std::string &listing) {
  const std::string_view nickname = kNickname;
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string_view line = std::string_view(listing).substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(nickname)) continue;
    const std::string_view rest = line.substr(nickname.size());
    if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) continue;
    const auto first = rest.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    const auto last = rest.find_last_not_of(" \t\r");
    const std::string_view flags = rest.substr(first, last - first + 1);
    // A nickname that only begins with ours leaves words, not a trust column, here.
    if (flags.find_first_of(" \t") != std::string_view::npos) continue;
    found.emplace_back(flags);
  }
  return found;
}

}  // namespace

bool CertutilInstalled() {
  const auto run = platform::RunForOutput({"certutil", "-H"}, std::chrono::seconds(10));
  return run || run.error().kind != platform::ErrorKind::kNotFound;
}

TrustState TrustIn(const BrowserDatabase &database, const std::string &certificate_pem) {
  const std::vector<std::string> ours = CertificateBodies(certificate_pem);
  if (ours.empty()) return TrustState::kUnreadable;
  const auto named = RunCertutil(database.folder, {"-L", "-n", kNickname, "-a"});
  if (NamedCertificateMissing(named)) return TrustState::kNotTrusted;
  if (!Succeeded(named)) return TrustState::kUnreadable;
  // NSS lists every certificate of our subject under our nickname, copies added by hand under
  // other names too; ours must be among them.
  const std::vector<std::string> held = CertificateBodies(named->output);
  if (std::find(held.begin(), held.end(), ours[0]) == held.end()) return TrustState::kNotTrusted;
  const auto listing = RunCertutil(database.folder, {"-L"});
  if (!Succeeded(listing)) return TrustState::kUnreadable;
  const std::vector<std::string> flags = ListedFlags(listing->output);
  const bool all_carry = !flags.empty() && std::all_of(flags.begin(), flags.end(), [](auto &f) {
    return CarriesFlags(f, kTrustFlags);
  });
  return all_carry ? TrustState::kTrusted : TrustState::kNotTrusted;
}

bool Trust(const BrowserDatabase &database, const std::string &certificate_file,
           std::string *reason) {
  const auto add = [&] {
    const auto added = RunCertutil(
        database.folder, {"-A", "-t", kTrustFlags, "-n", kNickname, "-i", certificate_file});
    if (!Succeeded(added) && reason != nullptr) *reason = FailureReason(added);
    return Succeeded(added);
  };
  // NSS refuses a second subject under one nickname, and an old identity of ours must not stay
  // trusted: ours goes first.
  return Untrust(database, reason) && add();
}

bool Untrust(const BrowserDatabase &database, std::string *reason) {
  for (int round = 0; round <= kMostDeletions; ++round) {
    const auto listed = RunCertutil(database.folder, {"-L", "-n", kNickname});
    if (NamedCertificateMissing(listed)) return true;
    if (!Succeeded(listed)) {
      if (reason != nullptr) *reason = FailureReason(listed);
      return false;
    }
    const auto deleted = RunCertutil(database.folder, {"-D", "-n", kNickname});
    if (!Succeeded(deleted) && !NamedCertificateMissing(deleted)) {
      if (reason != nullptr) *reason = FailureReason(deleted);
      return false;
    }
  }
  if (reason != nullptr) *reason = "certificates under our nickname keep coming back";
  return false;
}

}  // namespace lattix::browser_trust
