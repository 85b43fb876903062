/*
 * Chooses the certificate and key to present. LoadServerIdentity prefers the two files named in
 * the current user's registry; if a path, a file or the check by IdentityLoads fails, it takes
 * both halves from the built-in pair and never mixes the two sources. GetServerIdentity
 * unscrambles the built-in block into a ClearIdentity for the length of one call and returns PEM
 * text made from it.
 */
#include "identity/server_identity.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

#include "identity/identity_block.h"
#include "identity/pem_text.h"
#include "installation/registry_names.h"
#include "platform/file_system_path.h"
#include "platform/registry.h"

namespace lattix::identity {

namespace {

// Wipes the unscrambled block when it goes, so the key does not linger in freed memory.
class ClearIdentity {
 public:
  // Exclusive-or with the same byte undoes itself: a byte 0x30 would be stored as 0x6c, and 0x6c ^
  // 0x5c is 0x30 again.
  ClearIdentity() {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = kIdentityBlock[i] ^ kIdentityScrambleByte;
  }
  ~ClearIdentity() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  ClearIdentity(const ClearIdentity &) = delete;
  ClearIdentity &operator=(const ClearIdentity &) = delete;

  // Both spans point into bytes_ and must not outlive the object. The certificate is bytes 0 to
  // 916, the key bytes 917 to 2107.
  std::span<const std::uint8_t> Certificate() const {
    return std::span(bytes_).first(kCertificateDerSize);
  }
  std::span<const std::uint8_t> PrivateKey() const {
    return std::span(bytes_).subspan(kCertificateDerSize, kPrivateKeyDerSize);
  }

 private:
  std::array<std::uint8_t, kIdentityBlockSize> bytes_;
};

struct BioDeleter {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509 *cert) const { X509_free(cert); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

// The BIO reads text in place without copying it, so the text has to outlive the BIO.
std::unique_ptr<BIO, BioDeleter> ReadOnlyBio(std::string_view text) {
  return std::unique_ptr<BIO, BioDeleter>(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  if (!native) return std::nullopt;
  std::ifstream file(*native, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::string GetServerIdentity(std::string_view name) {
  // PemBlock builds a string of its own, so the result stays valid after identity is wiped on
  // return.
  const ClearIdentity identity;
  if (name == "cert") return PemBlock("CERTIFICATE", identity.Certificate());
  if (name == "key") return PemBlock("RSA PRIVATE KEY", identity.PrivateKey());
  return {};
}

bool IdentityLoads(std::string_view certificate_pem, std::string_view private_key_pem) {
  auto cert_bio = ReadOnlyBio(certificate_pem);
  auto key_bio = ReadOnlyBio(private_key_pem);
  if (!cert_bio || !key_bio) return false;
  std::unique_ptr<X509, X509Deleter> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  // No pass phrase callback: an encrypted key does not load rather than prompting.
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PrivateKey(
      key_bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr));
  // Parsing alone is not enough: a certificate and a key from two different runs would both parse,
  // but their public halves differ and the pair is refused.
  return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

ServerIdentity LoadServerIdentity() {
  using platform::Hive;
  const auto cert_path =
      platform::RegistryReadString(Hive::kCurrentUser, installation::kBridgeKey, installation::kCertificateFileValue);
  const auto key_path =
      platform::RegistryReadString(Hive::kCurrentUser, installation::kBridgeKey, installation::kPrivateKeyFileValue);
  // An empty registered path is treated like a missing value.
  if (cert_path && key_path && !cert_path->empty() && !key_path->empty()) {
    auto cert_pem = ReadWholeFile(*cert_path);
    auto key_pem = ReadWholeFile(*key_path);
    if (cert_pem && key_pem && IdentityLoads(*cert_pem, *key_pem)) {
      return ServerIdentity{std::move(*cert_pem), std::move(*key_pem), true};
    }
  }
  return ServerIdentity{GetServerIdentity("cert"), GetServerIdentity("key"), false};
}

}  // namespace lattix::identity
