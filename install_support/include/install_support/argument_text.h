// The argument text of a program: what Windows hands a GUI program as its command line after
// the program name.
#pragma once

#include <string>

namespace lattix::install_support {

// The arguments after the program name, joined with single blanks.
std::string JoinArguments(int argc, const char *const *argv);

}  // namespace lattix::install_support
