// The uninstallers' rules for their command line and for comparing paths.
#pragma once

#include <string>
#include <string_view>

namespace lattix::install_support {

// Leading and trailing blanks (U+0020 only) stripped, A-Z in lower case; every other byte
// unchanged.
std::string NormalizePath(std::string_view text);

// True when the argument text, normalized so, is exactly "/s" or "/silence".
bool IsSilentSwitch(std::string_view argument_text);

}  // namespace lattix::install_support
