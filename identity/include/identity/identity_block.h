// The built-in server identity: a certificate and its RSA key in DER, back to back, every byte
// combined by exclusive-or with one scramble byte. tools/lattix-identity writes identity_block.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lattix::identity {

inline constexpr std::size_t kCertificateDerSize = 917;   // X.509 certificate
inline constexpr std::size_t kPrivateKeyDerSize = 1191;   // PKCS #1 RSAPrivateKey
inline constexpr std::size_t kIdentityBlockSize = kCertificateDerSize + kPrivateKeyDerSize;
inline constexpr std::uint8_t kIdentityScrambleByte = 0x5c;

extern const std::array<std::uint8_t, kIdentityBlockSize> kIdentityBlock;

}  // namespace lattix::identity
