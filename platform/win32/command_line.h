// One command line from an argument vector, quoted so that the child's C runtime
// (CommandLineToArgvW's rules) splits it back into the same arguments.
#pragma once

#include <string>
#include <vector>

namespace lattix::platform::win32 {

std::wstring QuoteArgument(const std::wstring &argument);
std::wstring JoinCommandLine(const std::vector<std::wstring> &arguments);

}  // namespace lattix::platform::win32
