// The argument text of a program: what Windows hands a GUI program as its command line after
// the program name.
#pragma once

#include <string>
#include <vector>

namespace lattix::install_support {

// The arguments after the program name (the first one), joined with single blanks.
std::string JoinArguments(const std::vector<std::string> &arguments);

}  // namespace lattix::install_support
