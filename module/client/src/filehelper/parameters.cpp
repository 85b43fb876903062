/*
 * Turns the parameter string into a key/value table: the text is percent-decoded as a whole, cut
 * into pairs, and each pair cut at "=". The two folder values are then decoded again. Callers need
 * only test for an empty table, since an unknown "cmd" gives one as well.
 */
#include "parameters.h"

#include <array>

namespace lattix::dex {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::array<std::string_view, 3> kOperations = {"savefile", "deletefile", "getfile"};

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text: "%41" has size 3 and becomes 4 * 16 + 1 = 65,
    // "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// separator must not be empty: find would match at 0 each time and the loop would never end.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t cut = text.find(separator);
    if (cut == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + separator.size());
  }
  parts.emplace_back(text);
  return parts;
}

Parameters ParseParameters(std::string_view parameter_string) {
  const std::string decoded = PercentDecode(parameter_string);
  if (decoded.empty()) return {};
  Parameters table;
  for (const std::string &piece : Split(decoded, "_P_")) {
    std::vector<std::string> parts = Split(piece, "=");
    // A bare "=" inside a value makes three parts and drops the pair. A folder name holding one
    // must arrive as "%253D", which is "%3D" at this cut and "=" after the second decoding. Of two
    // pairs with the same key, the later wins.
    if (parts.size() == 2 && !parts[0].empty()) table[parts[0]] = std::move(parts[1]);
  }
  // Looking up with [] adds missing keys, so from here on a refusal has to return {}: the table
  // itself is no longer empty.
  if (table["cmd"].empty() && table["tdir"].empty()) return {};
  table["ddir"] = PercentDecode(table["ddir"]);
  table["tdir"] = PercentDecode(table["tdir"]);
  for (std::string_view operation : kOperations) {
    if (table["cmd"] == operation) return table;
  }
  return {};
}

}  // namespace lattix::dex
