#include "platform/file_system_path.h"

#include <string>

#include "wide_text.h"

namespace lattix::platform {

std::optional<std::filesystem::path> FileSystemPath(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  // Bytes that are no UTF-8 have no UTF-16 form: they name no file here.
  std::optional<std::wstring> wide = win32::StrictWiden(utf8);
  if (!wide) return std::nullopt;
  return std::filesystem::path(std::move(*wide));
}

}  // namespace lattix::platform
