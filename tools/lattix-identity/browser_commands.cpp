/*
 * Carries out trust, untrust and remove: each finds the home folder, hands the work to the browser
 * database or identity removal functions, prints what came of it and returns 0 or 1. Trust and
 * untrust also insist on certutil, while remove does not check for it here. Trust first settles on
 * a certificate file, either the registered one or a temporary copy of the built-in one, and that
 * copy has to exist until the databases have been dealt with.
 */
#include "browser_commands.h"

#include <filesystem>
#include <iostream>
#include <random>
#include <string_view>

#include "identity/identity_store.h"
#include "identity/server_identity.h"
#include "installation/registry_names.h"
#include "platform/file_system_path.h"
#include "platform/file_writer.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "identity/trust_everywhere.h"
#include "identity/user_identity_removal.h"

namespace fs = std::filesystem;

namespace lattix::identity {
namespace {

constexpr const char *kNoDatabaseHelp =
    "start Chromium or Firefox once (it makes its certificate database), then run "
    "'lattix-identity trust' again";

// The built-in certificate as a file for certutil, gone again when this goes.
class TemporaryCertificate {
 public:
  static std::optional<TemporaryCertificate> Write(const std::string &pem) {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::random_device random;
    const fs::path path = folder / ("lattix-cert-" + std::to_string(random()) + ".pem");
    // u8string holds char8_t, which does not convert to std::string by itself, so the UTF-8 bytes
    // are copied over one by one.
    const std::u8string text = path.u8string();
    std::string utf8(text.begin(), text.end());
    if (!platform::WriteWholeFile(utf8, pem + "\n", 0644)) return std::nullopt;
    return TemporaryCertificate(std::move(utf8));
  }
  // The source gives up its path explicitly: a moved-from string may still hold text, and its
  // destructor would then delete the file that the new object owns.
  TemporaryCertificate(TemporaryCertificate &&other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TemporaryCertificate &operator=(TemporaryCertificate &&) = delete;
  TemporaryCertificate(const TemporaryCertificate &) = delete;
  TemporaryCertificate &operator=(const TemporaryCertificate &) = delete;
  ~TemporaryCertificate() {
    // An empty path marks an object that has been moved from and has no file to delete.
    if (path_.empty()) return;
    std::error_code ec;
    if (auto path = platform::FileSystemPath(path_)) fs::remove(*path, ec);
  }
  const std::string &path() const { return path_; }

 private:
  explicit TemporaryCertificate(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::optional<std::string> Home() {
  // An unknown home folder and an empty one are treated alike, so callers get either a non-empty
  // path or nothing.
  std::string home = platform::HomeDir().value_or("");
  if (home.empty()) {
    std::cerr << "lattix-identity: the home folder is not known (HOME is not set)\n";
    return std::nullopt;
  }
  return home;
}

// Prints every outcome and does not stop at a failure; a single failed database is enough for exit
// code 1. An empty list would print nothing and give 0, so both callers deal with that case first.
int Report(const std::vector<browser_trust::DatabaseOutcome> &outcomes, std::string_view done,
           std::string_view failed) {
  int code = 0;
  for (const auto &outcome : outcomes) {
    const std::string where = outcome.database.browser + ": " + outcome.database.folder;
    if (outcome.done) {
      std::cout << done << " in " << where << "\n";
    } else {
      std::cout << failed << " in " << where << ": " << outcome.reason << "\n";
      code = 1;
    }
  }
  return code;
}

bool CertutilReady() {
  if (browser_trust::CertutilInstalled()) return true;
  std::cerr << "lattix-identity: certutil is not installed; install the package libnss3-tools "
               "(apt-get install libnss3-tools)\n";
  return false;
}

int TrustCommand() {
  const std::optional<std::string> home = Home();
  // The home folder is checked first, so at most one of the two messages appears.
  if (!home || !CertutilReady()) return 1;
  const ServerIdentity identity = LoadServerIdentity();
  // The registered file when it loads, else the built-in certificate in a file of its own.
  const std::optional<TemporaryCertificate> builtin =
      identity.from_setting ? std::nullopt : TemporaryCertificate::Write(identity.certificate_pem);
  // builtin is empty in two cases: a registered identity, which needs no copy, and a failed write.
  // Only the second is an error, hence both conditions.
  if (!identity.from_setting && !builtin) {
    std::cerr << "lattix-identity: cannot write the built-in certificate to a temporary file\n";
    return 1;
  }
  // For the built-in identity this path names a file that the destructor of builtin deletes, so
  // builtin must stay in scope until TrustEverywhere has returned.
  const std::string certificate_file =
      builtin ? builtin->path()
              : platform::RegistryReadString(platform::Hive::kCurrentUser, installation::kBridgeKey,
                                             installation::kCertificateFileValue)
                    .value_or("");
  if (builtin) {
    // Its key is in every copy of the program: fine to try things, not to keep.
    std::cerr << "note: this is the built-in identity, the same in every installation; "
                 "'lattix-identity ensure' makes one of your own (then run trust again)\n";
  }
  const auto outcomes = browser_trust::TrustEverywhere(*home, certificate_file);
  if (outcomes.empty()) {
    std::cout << "no browser certificate database found under " << *home << ": " << kNoDatabaseHelp
              << "\n";
    // Finding no database counts as success: there was nothing that could fail.
    return 0;
  }
  return Report(outcomes, "trusted", "could not trust");
}

int UntrustCommand() {
  const std::optional<std::string> home = Home();
  if (!home || !CertutilReady()) return 1;
  const auto outcomes = browser_trust::UntrustEverywhere(*home);
  if (outcomes.empty()) {
    std::cout << "no browser certificate database found under " << *home
              << ": nothing to untrust\n";
    return 0;
  }
  return Report(outcomes, "untrusted", "could not untrust");
}

int RemoveCommand() {
  const std::optional<std::string> home = Home();
  if (!home) return 1;
  // Works without the CertutilReady check, so a missing certutil does not stop the command at this
  // point. The lines are printed whether or not the removal was complete; only the exit code tells
  // the two apart.
  const RemovalReport report = RemoveUserIdentity(*home, UserIdentityDir());
  for (const std::string &line : report.lines) std::cout << line << "\n";
  return report.complete ? 0 : 1;
}

}  // namespace

std::optional<int> RunBrowserCommand(const std::vector<std::string> &args) {
  // Takes exactly two elements, with the command second. An extra argument after trust gives
  // nothing, as an unknown command does, and is not silently ignored.
  if (args.size() != 2) return std::nullopt;
  if (args[1] == "trust") return TrustCommand();
  if (args[1] == "untrust") return UntrustCommand();
  if (args[1] == "remove") return RemoveCommand();
  return std::nullopt;
}

}  // namespace lattix::identity
