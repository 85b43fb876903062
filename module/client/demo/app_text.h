// Texts the application library hands out: allocated here, given back through MemFree.
#pragma once

#include <string>
#include <string_view>

namespace lattix::dex::app {

// A NUL-terminated copy from the library's heap; null when memory runs out.
char *HandOut(std::string_view text);
void TakeBack(void *text);

// text as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view text);
// Lower-case hexadecimal of the bytes.
std::string HexOf(const unsigned char *bytes, std::size_t count);

}  // namespace lattix::dex::app
