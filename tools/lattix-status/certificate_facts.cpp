/*
 * Uses OpenSSL to turn PEM text into DER bytes and to hash such bytes into a printable
 * fingerprint. Both functions report failure by an empty result. Empty input to the hash still
 * yields a fingerprint, so check the DER bytes before passing them on.
 */
#include "certificate_facts.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace lattix::status {

std::vector<std::uint8_t> CertificateDer(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return {};
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!certificate) return {};
  const int length = i2d_X509(certificate.get(), nullptr);
  if (length <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  unsigned char *out = der.data();
  // The first call only measured the length. This one writes and moves the pointer it is given
  // past the end, hence the separate variable out.
  if (i2d_X509(certificate.get(), &out) != length) return {};
  return der;
}

std::string Sha256Fingerprint(const std::vector<std::uint8_t> &der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, der.data(), der.size(), digest, &length) != 1) {
    return {};
  }
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(digest[i]));
    if (i > 0) text += ':';
    text += pair;
  }
  return text;
}

}  // namespace lattix::status
