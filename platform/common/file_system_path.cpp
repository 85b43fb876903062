#include "platform/file_system_path.h"

#include <exception>
#include <string>

namespace lattix::platform {

std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception &) {
    return std::nullopt;  // Windows: bytes that are no UTF-8 have no UTF-16 form
  }
}

}  // namespace lattix::platform
