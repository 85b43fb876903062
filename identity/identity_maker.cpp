/*
 * Builds a self-signed RSA certificate and its key in memory and returns both as DER. MakeIdentity
 * drives the work: it generates a key, encodes it, has MakeCertificate fill in and sign an X509
 * around it, and encodes that. Without requested sizes the first key and certificate are returned.
 * With them, new keys are generated until the key's length fits, then serial lengths are tried
 * until the certificate's length fits too.
 */
#include "identity/identity_maker.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace lattix::identity {

namespace {

constexpr int kKeyBits = 2048;
// Bounds the search for a key of the requested length. DER integers drop leading zero bytes and
// gain one when the top bit is set, so keys of the same bit count can differ by a few bytes.
constexpr int kMaxKeyAttempts = 500;
constexpr long kValidDays = 3650;
constexpr long kBackdateSeconds = 24L * 60 * 60;  // tolerates a clock slightly behind

struct PkeyDeleter {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509 *cert) const { X509_free(cert); }
};
struct BnDeleter {
  void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Cert = std::unique_ptr<X509, X509Deleter>;

// The first i2d call only measures; the second writes and advances the pointer it is given, hence
// the separate variable out. An empty vector means failure.
std::vector<std::uint8_t> KeyDer(EVP_PKEY *key) {
  // For RSA the type-specific encoding is PKCS #1.
  const int size = i2d_PrivateKey(key, nullptr);
  if (size <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  unsigned char *out = der.data();
  if (i2d_PrivateKey(key, &out) != size) return {};
  return der;
}

std::vector<std::uint8_t> CertDer(X509 *cert) {
  const int size = i2d_X509(cert, nullptr);
  if (size <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  unsigned char *out = der.data();
  if (i2d_X509(cert, &out) != size) return {};
  return der;
}

// The context names cert as both issuer and subject, so the key identifier extensions are worked
// out from the certificate itself. X509_add_ext stores a copy, which is why ext is freed here
// whether or not adding it worked.
bool AddExtension(X509 *cert, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A random positive serial of serial_length bytes (the DER integer keeps exactly that length).
bool SetSerial(X509 *cert, int serial_length) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(serial_length));
  if (RAND_bytes(bytes.data(), serial_length) != 1) return false;
  // Clearing the top bit keeps the number positive without a padding byte, and setting the lowest
  // bit keeps this leading byte from being zero and dropped: 0x80 becomes 0x01, 0xff becomes 0x7f.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7f) | 0x01);
  std::unique_ptr<BIGNUM, BnDeleter> bn(BN_bin2bn(bytes.data(), serial_length, nullptr));
  return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool SetValidity(X509 *cert, bool built_in) {
  if (built_in) {
    // Program data outlives any one install date, and clocks of fresh machines may run behind.
    return ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), "20240101000000Z") == 1 &&
           ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), "20491231235959Z") == 1;
  }
  return X509_gmtime_adj(X509_getm_notBefore(cert), -kBackdateSeconds) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(cert), kValidDays, 0, nullptr) != nullptr;
}

Cert MakeCertificate(EVP_PKEY *key, int serial_length, bool built_in) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  X509_NAME *name = X509_get_subject_name(cert.get());
  const auto add_name = [name](const char *field, const char *text) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(text), -1, -1, 0) == 1;
  };
  // The chain stops at the first failure, and its order matters: the issuer is copied from the
  // subject once both name entries are in, the public key is set before the subject key identifier
  // hashes it, and signing comes last because it covers all the rest.
  const bool ok = X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
                  SetSerial(cert.get(), serial_length) && add_name("O", "Norvane") &&
                  add_name("CN", "Lattix local bridge (localhost)") &&
                  X509_set_issuer_name(cert.get(), name) == 1 &&
                  SetValidity(cert.get(), built_in) &&
                  X509_set_pubkey(cert.get(), key) == 1 &&
                  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
                  AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                  AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
                  AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always") &&
                  X509_sign(cert.get(), key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

}  // namespace

std::optional<IdentityDer> MakeIdentity(std::optional<DerSizes> sizes) {
  for (int attempt = 0; attempt < kMaxKeyAttempts; ++attempt) {
    Pkey key(EVP_RSA_gen(kKeyBits));
    if (!key) return std::nullopt;
    IdentityDer identity;
    identity.private_key = KeyDer(key.get());
    if (identity.private_key.empty()) return std::nullopt;
    if (sizes && identity.private_key.size() != sizes->private_key) continue;
    // The serial's length is the one free part of the certificate's size.
    for (int serial_length = 8; serial_length <= 20; ++serial_length) {
      // Each extra serial byte lengthens the certificate by one, so if 8 bytes leave it 3 short,
      // 11 will match. Without sizes the 8-byte serial is returned at once.
      Cert cert = MakeCertificate(key.get(), serial_length, sizes.has_value());
      if (!cert) return std::nullopt;
      identity.certificate = CertDer(cert.get());
      if (identity.certificate.empty()) return std::nullopt;
      if (!sizes || identity.certificate.size() == sizes->certificate) return identity;
    }
    return std::nullopt;  // the certificate cannot reach the size with this layout
  }
  return std::nullopt;
}

}  // namespace lattix::identity
