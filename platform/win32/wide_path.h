// UTF-8 paths for wide Win32 file calls, converted strictly: a path that is not valid UTF-8, or
// holds a NUL, names no file (a lossy conversion would name another one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix::platform::win32 {

std::optional<std::wstring> WidePath(std::string_view utf8_path);

}  // namespace lattix::platform::win32
