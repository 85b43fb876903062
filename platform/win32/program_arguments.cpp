/*
 * Rebuilds the program's arguments from the wide command line, because argv may have lost
 * characters in the ANSI code page. If the split fails, argv is used as it is.
 */
#include "platform/program_arguments.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "wide_text.h"

namespace lattix::platform {

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  int count = 0;
  LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace lattix::platform
