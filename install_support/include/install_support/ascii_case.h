// Case mapping of the letters A-Z only, as the Windows rules of these programs compare: every
// other byte, UTF-8 included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace lattix::install_support {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

}  // namespace lattix::install_support
