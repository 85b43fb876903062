// UTF-8 <-> UTF-16 for the Windows implementation only: text crosses the platform boundary as
// UTF-8 and every wide Win32 call takes UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace lattix::platform::win32 {

// Malformed input becomes U+FFFD rather than failing, so a diagnostic is never lost. Where a
// lossy conversion would name another file or key, use the strict conversions of codepage.h.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace lattix::platform::win32
