// UTF-8 <-> UTF-16 for the Windows implementation only: text crosses the platform boundary as
// UTF-8 and every wide Win32 call takes UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix::platform::win32 {

// Malformed input becomes U+FFFD rather than failing, so a diagnostic is never lost. Where a
// lossy conversion would name another file or key, use the strict conversions of codepage.h.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Names of files, pipes, services and kernel objects, converted strictly: a name that is empty,
// not valid UTF-8 or holds a NUL names nothing (a lossy conversion would name another one).
std::optional<std::wstring> StrictWiden(std::string_view utf8_name);
// Nothing when the text is not valid UTF-16.
std::optional<std::string> StrictNarrow(std::wstring_view utf16);

}  // namespace lattix::platform::win32
