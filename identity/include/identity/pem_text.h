// Base64 and PEM text for the server identity.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lattix::identity {

// Standard Base64 (RFC 4648 alphabet, "=" padding): 4 characters for every 3 bytes begun.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Splits text into lines of at most 64 characters; every line, the last one included, ends
// with a line feed. Empty text stays empty.
std::string WrapPemLines(std::string_view text);

// "-----BEGIN <label>-----\n", the wrapped Base64 of der, "-----END <label>-----" (no line
// feed after the footer).
std::string PemBlock(std::string_view label, std::span<const std::uint8_t> der);

}  // namespace lattix::identity
