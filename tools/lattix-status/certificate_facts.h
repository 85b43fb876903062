// What people compare a certificate by: its DER bytes and their SHA-256 fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::status {

// The DER bytes of the first certificate in the PEM text; empty when there is none.
std::vector<std::uint8_t> CertificateDer(std::string_view pem);

// SHA-256 of the bytes as upper-case hex pairs joined by ":" (as browsers show it); empty when
// the hash cannot be computed.
std::string Sha256Fingerprint(const std::vector<std::uint8_t> &der);

}  // namespace lattix::status
