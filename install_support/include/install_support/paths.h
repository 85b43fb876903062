// Paths as texts: UTF-8, with the system's separator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lattix::install_support {

// The text before the last separator; empty when there is none.
std::string ParentFolder(std::string_view path);

// folder, the separator, name.
std::string JoinPath(std::string_view folder, std::string_view name);

// The file system's form of a UTF-8 path (UTF-16 on Windows, the same bytes on POSIX). Nothing
// for an empty path and for one holding a NUL byte, which would reach the system cut short.
std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8);

}  // namespace lattix::install_support
