/*
 * Turns UTF-8 text into a path with its bytes unchanged, refusing empty text and embedded NULs,
 * where system calls would cut the path short.
 */
#include "platform/file_system_path.h"

#include <string>

namespace lattix::platform {

std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  return std::filesystem::path(std::string(utf8));
}

}  // namespace lattix::platform
