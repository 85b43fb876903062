// One command line from an argument vector, quoted so that the child's C runtime
// (CommandLineToArgvW's rules) splits it back into the same arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lattix::platform::win32 {

std::wstring QuoteArgument(const std::wstring &argument);
std::wstring JoinCommandLine(const std::vector<std::wstring> &arguments);

// The program's file: a bare name is looked up as a launcher does (PATH, ".exe" added when the
// name has no extension); a path is taken as given. Nothing when a bare name is found nowhere.
std::optional<std::wstring> FindProgramFile(const std::string &program);

}  // namespace lattix::platform::win32
