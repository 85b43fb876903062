/*
 * Turns DER bytes into PEM text: PemBlock has Base64Encode make one long string, WrapPemLines cut
 * it into lines, and puts the header and footer around them. Each wrapped line ends with a line
 * feed, so the footer starts on a line of its own.
 */
#include "identity/pem_text.h"

namespace lattix::identity {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kPemLineLength = 64;

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes reserve 4 * (6 / 3) = 8 characters.
  text.reserve(4 * ((bytes.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += kBase64Alphabet[(group >> 18) & 0x3f];
    text += kBase64Alphabet[(group >> 12) & 0x3f];
    text += kBase64Alphabet[(group >> 6) & 0x3f];
    text += kBase64Alphabet[group & 0x3f];
  }
  // Zero, one or two bytes remain. The single byte 0x4d becomes "TQ==", the pair 0x4d 0x61 becomes
  // "TWE="; the unused low bits of the last character are zero.
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    text += kBase64Alphabet[bytes[i] >> 2];
    text += kBase64Alphabet[(bytes[i] & 0x03) << 4];
    text += "==";
  } else if (left == 2) {
    text += kBase64Alphabet[bytes[i] >> 2];
    text += kBase64Alphabet[((bytes[i] & 0x03) << 4) | (bytes[i + 1] >> 4)];
    text += kBase64Alphabet[(bytes[i + 1] & 0x0f) << 2];
    text += '=';
  }
  return text;
}

std::string WrapPemLines(std::string_view text) {
  std::string wrapped;
  wrapped.reserve(text.size() + text.size() / kPemLineLength + 1);
  for (std::size_t i = 0; i < text.size(); i += kPemLineLength) {
    wrapped += text.substr(i, kPemLineLength);
    wrapped += '\n';
  }
  return wrapped;
}

std::string PemBlock(std::string_view label, std::span<const std::uint8_t> der) {
  std::string pem = "-----BEGIN ";
  pem += label;
  pem += "-----\n";
  pem += WrapPemLines(Base64Encode(der));
  pem += "-----END ";
  pem += label;
  pem += "-----";
  return pem;
}

}  // namespace lattix::identity
