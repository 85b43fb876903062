/*
 * Builds the single command line that a new Windows process receives, and separately finds the
 * file to start. JoinCommandLine passes each argument through QuoteArgument and puts one blank
 * between the results.
 */
#include "command_line.h"

#include <windows.h>

#include <algorithm>

#include "wide_text.h"

namespace lattix::platform::win32 {

// Backslashes are literal except before a quote: there each one is doubled and the quote
// escaped, and a run that ends the argument is doubled before the closing quote.
std::wstring QuoteArgument(const std::wstring &argument) {
  // An empty argument must go on to become a pair of quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote gives 1 * 2 + 1 = 3: two read back as one, the third escapes
      // the quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring JoinCommandLine(const std::vector<std::wstring> &arguments) {
  std::wstring line;
  for (const std::wstring &argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    line += QuoteArgument(argument);
  }
  return line;
}

std::optional<std::wstring> FindProgramFile(const std::string &program) {
  std::wstring name = Widen(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return name;
  }
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, name.c_str(), L".exe",
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return std::nullopt;
    // On success the length excludes the terminating null; when the buffer is too small it is the
    // size needed including it, so the next pass retries with that.
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);
  }
}

}  // namespace lattix::platform::win32
