// The helper's one parameter string: percent-encoded pairs "key=value" joined by "_P_".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::dex {

using Parameters = std::map<std::string, std::string>;

// "%" and two hexadecimal digits become that byte; everything else ("+", a "%" without two
// digits after it) is copied as it is.
std::string PercentDecode(std::string_view text);

// Cuts at every occurrence of separator; the rest after the last one is the final part, so a
// text ending in the separator gives an empty last part and an empty text one empty part.
std::vector<std::string> Split(std::string_view text, std::string_view separator);

// The key/value table, or an empty table when the string is unusable: no valid pair, neither
// "cmd" nor "tdir", or "cmd" not one of the three operations. "ddir" and "tdir" are decoded a
// second time (and always present in a usable table); other values are decoded once.
Parameters ParseParameters(std::string_view parameter_string);

}  // namespace lattix::dex
