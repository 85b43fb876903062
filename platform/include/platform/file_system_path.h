// The file system's form of a UTF-8 path: UTF-16 on Windows, the same bytes on POSIX. A narrow
// std::string given to std::filesystem or to a file stream would be read in the ANSI code page
// on Windows, so every path that comes as UTF-8 goes through this first.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lattix::platform {

// Nothing for an empty path and for one holding a NUL byte, which would reach the system cut
// short; on Windows also for bytes that are not UTF-8, which name no file there.
std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8);

}  // namespace lattix::platform
