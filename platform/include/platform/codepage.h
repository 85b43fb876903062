// Text conversions between code page 949 (the Korean ANSI code page in which the module
// product's caller names its files), UTF-8 and UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix::platform {

// Each returns nothing when the input is not valid in its own encoding or holds a character
// that the target encoding cannot represent: a lossy conversion would name another file.
std::optional<std::string> Cp949ToUtf8(std::string_view cp949);
std::optional<std::string> Utf8ToCp949(std::string_view utf8);
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);

}  // namespace lattix::platform
