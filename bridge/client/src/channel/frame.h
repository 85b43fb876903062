// The frame format of every pipe: a 4-byte little-endian length N, then N bytes. On module pipes
// the body is the 4-byte little-endian connection id, then the text. FrameReader reads frames;
// this writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lattix {

inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kConnectionIdSize = 4;

inline std::array<char, 4> EncodeLittleEndian32(std::uint32_t value) {
  return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
          static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
}

inline std::array<char, kConnectionIdSize> EncodeConnectionId(std::uint32_t id) {
  return EncodeLittleEndian32(id);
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

// A module pipe frame's body taken apart.
struct ModuleText {
  std::uint32_t connection_id = 0;
  std::string_view text;
};

// Nothing for a body too short to hold a connection id.
inline std::optional<ModuleText> SplitModuleText(std::string_view body) {
  if (body.size() < kConnectionIdSize) return std::nullopt;
  return ModuleText{DecodeConnectionId(body.data()), body.substr(kConnectionIdSize)};
}

// Appends one whole module pipe frame (length, connection id, text) to out.
inline void AppendModuleFrame(std::string &out, std::uint32_t connection_id, std::string_view text) {
  const auto size = EncodeLittleEndian32(static_cast<std::uint32_t>(kConnectionIdSize + text.size()));
  const auto id = EncodeConnectionId(connection_id);
  out.append(size.data(), size.size());
  out.append(id.data(), id.size());
  out.append(text);
}

// Appends one whole frame with the given body to out.
inline void AppendFrame(std::string &out, std::string_view body) {
  const auto size = EncodeLittleEndian32(static_cast<std::uint32_t>(body.size()));
  out.append(size.data(), size.size());
  out.append(body);
}

}  // namespace lattix
