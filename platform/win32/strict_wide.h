// UTF-8 names of files and services for wide Win32 calls, converted strictly: a name that is not
// valid UTF-8, or holds a NUL, names nothing (a lossy conversion would name another one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix::platform::win32 {

std::optional<std::wstring> StrictWiden(std::string_view utf8_name);

}  // namespace lattix::platform::win32
