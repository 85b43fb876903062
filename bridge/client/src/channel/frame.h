// The body of a frame on a module pipe: the 4-byte little-endian connection id, then the text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lattix {

inline constexpr std::size_t kConnectionIdSize = 4;

inline std::array<char, kConnectionIdSize> EncodeConnectionId(std::uint32_t id) {
  return {static_cast<char>(id & 0xff), static_cast<char>((id >> 8) & 0xff),
          static_cast<char>((id >> 16) & 0xff), static_cast<char>((id >> 24) & 0xff)};
}

// A little-endian 32-bit value from 4 bytes (frame lengths and connection ids).
inline std::uint32_t ReadLittleEndian32(const char *bytes) {
  auto byte = [bytes](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Reads the id from the first 4 bytes; the caller has checked that there are 4.
inline std::uint32_t DecodeConnectionId(const char *bytes) { return ReadLittleEndian32(bytes); }

inline std::string_view ConnectionIdBytes(const std::array<char, kConnectionIdSize> &encoded) {
  return std::string_view(encoded.data(), encoded.size());
}

}  // namespace lattix
