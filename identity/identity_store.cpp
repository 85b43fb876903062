/*
 * Creates, registers, reuses and removes the pair of PEM files that the service can present.
 * EnsureUserIdentity reads the two registered paths and checks the pair; when it does not load,
 * CreateIdentity writes a new pair and then registers it. ForgetIdentity deletes only the registry
 * values and RemoveUserIdentityFiles only the files, so a full removal takes both. Failures show
 * in the return value, with a text in reason when the caller passes one.
 */
#include "identity/identity_store.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "identity/identity_maker.h"
#include "identity/pem_text.h"
#include "identity/server_identity.h"
#include "installation/registry_names.h"
#include "platform/file_system_path.h"
#include "platform/file_writer.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace lattix::identity {
namespace {

constexpr unsigned kPublicFileMode = 0644;
constexpr unsigned kSecretFileMode = 0600;

std::string Utf8(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void Say(std::string *reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

platform::Expected<std::string> RegisteredPath(std::string_view value) {
  return platform::RegistryReadString(platform::Hive::kCurrentUser, installation::kBridgeKey, value);
}

}  // namespace

std::string UserIdentityDir() {
  const std::string local_low = platform::LocalLowDir().value_or("");
  // Without this check an unknown folder would give a path that begins at the separator instead of
  // an empty one.
  if (local_low.empty()) return {};
  return local_low + platform::kPathSeparator + "lattix" + platform::kPathSeparator + "identity";
}

std::optional<std::string> CreateIdentity(const std::string &utf8_dir, std::string *reason) {
  const std::optional<fs::path> dir_arg = platform::FileSystemPath(utf8_dir);
  std::error_code ec;
  if (dir_arg) fs::create_directories(*dir_arg, ec);
  // Registered paths have to be absolute, since a later reader may run in another working
  // directory. This call overwrites the ec of create_directories, so a folder that could not be
  // made is caught by the is_directory test below.
  const fs::path dir = dir_arg ? fs::absolute(*dir_arg, ec) : fs::path();
  if (!dir_arg || ec || !fs::is_directory(dir)) {
    Say(reason, "cannot use the folder " + utf8_dir);
    return std::nullopt;
  }
  auto identity = MakeIdentity();
  if (!identity) {
    Say(reason, "the identity could not be made");
    return std::nullopt;
  }
  const std::string cert_pem = PemBlock("CERTIFICATE", identity->certificate) + "\n";
  std::string key_pem = PemBlock("RSA PRIVATE KEY", identity->private_key) + "\n";
  OPENSSL_cleanse(identity->private_key.data(), identity->private_key.size());
  const std::string cert_path = Utf8(dir / kCertificateFileName);
  const std::string key_path = Utf8(dir / kPrivateKeyFileName);
  // A secret file is owner-only from its creation; a link planted at a name is replaced.
  const bool written = platform::WriteWholeFile(key_path, key_pem, kSecretFileMode) &&
                       platform::WriteWholeFile(cert_path, cert_pem, kPublicFileMode);
  // Wiped before written is looked at, so the failure return is covered as well.
  OPENSSL_cleanse(key_pem.data(), key_pem.size());
  if (!written) {
    Say(reason, "cannot write the identity files in " + Utf8(dir));
    return std::nullopt;
  }
  using platform::Hive;
  // Registration waits until both files are written. If the second value cannot be stored the
  // first one stays; EnsureUserIdentity and LoadServerIdentity ask for both and check that the
  // files fit together.
  platform::Expected<void> registered = platform::RegistryWriteString(
      Hive::kCurrentUser, installation::kBridgeKey, installation::kCertificateFileValue, cert_path);
  if (registered) {
    registered = platform::RegistryWriteString(Hive::kCurrentUser, installation::kBridgeKey,
                                               installation::kPrivateKeyFileValue, key_path);
  }
  if (!registered) {
    Say(reason, "cannot register the identity: " + registered.error().what);
    return std::nullopt;
  }
  return cert_path;
}

std::optional<std::string> EnsureUserIdentity(std::string *reason) {
  const platform::Expected<std::string> cert_path =
      RegisteredPath(installation::kCertificateFileValue);
  const platform::Expected<std::string> key_path = RegisteredPath(installation::kPrivateKeyFileValue);
  // A missing value, an unreadable file or a key of another certificate all lead on to a fresh
  // identity in UserIdentityDir(), even when the registered paths pointed elsewhere.
  if (cert_path && key_path) {
    const platform::Expected<std::string> cert = platform::ReadRegularFile(*cert_path);
    platform::Expected<std::string> key = platform::ReadRegularFile(*key_path);
    const bool loads = cert && key && IdentityLoads(*cert, *key);
    if (key) OPENSSL_cleanse(key->data(), key->size());
    if (loads) return *cert_path;
  }
  const std::string dir = UserIdentityDir();
  if (dir.empty()) {
    Say(reason, "no per-user data folder is known (HOME is not set)");
    return std::nullopt;
  }
  return CreateIdentity(dir, reason);
}

bool ForgetIdentity(std::string *reason) {
  using platform::Hive;
  for (std::string_view name : {installation::kCertificateFileValue, installation::kPrivateKeyFileValue}) {
    const platform::Expected<void> deleted =
        platform::RegistryDeleteValue(Hive::kCurrentUser, installation::kBridgeKey, name);
    // A value that is already absent counts as deleted, so a second call succeeds too.
    if (!deleted && deleted.error().kind != platform::ErrorKind::kNotFound) {
      Say(reason, "cannot change the registry");
      return false;
    }
  }
  return true;
}

bool RemoveUserIdentityFiles(const std::string &identity_dir, std::string *reason) {
  const std::optional<fs::path> dir = platform::FileSystemPath(identity_dir);
  if (!dir) return true;
  std::error_code ec;
  // A link in place of our folders could lead a privileged caller's deletions anywhere.
  for (const fs::path &folder : {*dir, dir->parent_path()}) {
    // symlink_status describes the link itself, where status would follow it. Both folders are
    // checked before the first deletion, so a refusal leaves everything in place.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
      Say(reason, Utf8(folder) + " is a link; nothing deleted");
      return false;
    }
  }
  for (const char *name : {kCertificateFileName, kPrivateKeyFileName}) {
    // remove takes a link away, never what it points at.
    fs::remove(*dir / name, ec);
    // A file that does not exist leaves ec clear, so repeating the removal is no failure.
    if (ec) {
      Say(reason, "cannot delete " + Utf8(*dir / name) + ": " + ec.message());
      return false;
    }
  }
  // The folder, then its parent (<LocalLow>/lattix), each only when nothing else is left in it.
  for (const fs::path &folder : {*dir, dir->parent_path()}) {
    // The parent can only become empty once the inner folder is gone, hence the order. The loop
    // ends at the first folder that is missing, not empty or unreadable: one foreign file in
    // identity keeps both identity and lattix. The result is true all the same, because only the
    // two files matter for it.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || !fs::is_empty(folder, ec) || ec) break;
    fs::remove(folder, ec);
  }
  return true;
}

std::string PresentedCertificate() { return LoadServerIdentity().certificate_pem; }

}  // namespace lattix::identity
