/*
 * Makes the text blocks that cross the library's border and the JSON and hexadecimal pieces put
 * into them. A block from HandOut must come back through TakeBack, so that malloc and free use the
 * same heap.
 */
#include "app_text.h"

#include <cstdlib>
#include <cstring>

namespace lattix::dex::app {

char *HandOut(std::string_view text) {
  // The extra byte holds the NUL, so even an empty text gets a block of its own.
  auto *block = static_cast<char *>(std::malloc(text.size() + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

void TakeBack(void *text) { std::free(text); }

std::string JsonQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // as unsigned, UTF-8 text goes through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string HexOf(const unsigned char *bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: 0x1F gives "1", then "f".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace lattix::dex::app
