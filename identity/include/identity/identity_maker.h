// Makes a server identity: a self-signed leaf certificate (CA:FALSE) for IP 127.0.0.1 and DNS
// localhost with a fresh 2048-bit RSA key, both in DER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lattix::identity {

struct IdentityDer {
  std::vector<std::uint8_t> certificate;  // X.509
  std::vector<std::uint8_t> private_key;  // PKCS #1 RSAPrivateKey
};

struct DerSizes {
  std::size_t certificate = 0;
  std::size_t private_key = 0;
};

// A new identity, valid for ten years from yesterday. With sizes, the built-in kind: valid from
// 2024 to 2049, its two DER encodings of exactly those lengths (keys are made until one fits).
// Nothing when OpenSSL fails or no fit is found.
std::optional<IdentityDer> MakeIdentity(std::optional<DerSizes> sizes = std::nullopt);

}  // namespace lattix::identity
