#include "wide_path.h"

#include "wide_text.h"

namespace lattix::platform::win32 {

std::optional<std::wstring> WidePath(std::string_view utf8_path) {
  if (utf8_path.empty() || utf8_path.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring wide = Widen(utf8_path);
  // Widen replaces malformed input; only a faithful conversion comes back unchanged.
  if (wide.empty() || Narrow(wide) != utf8_path) return std::nullopt;
  return wide;
}

}  // namespace lattix::platform::win32
