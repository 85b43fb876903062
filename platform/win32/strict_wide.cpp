#include "strict_wide.h"

#include "wide_text.h"

namespace lattix::platform::win32 {

std::optional<std::wstring> StrictWiden(std::string_view utf8_name) {
  if (utf8_name.empty() || utf8_name.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring wide = Widen(utf8_name);
  // Widen replaces malformed input; only a faithful conversion comes back unchanged.
  if (wide.empty() || Narrow(wide) != utf8_name) return std::nullopt;
  return wide;
}

}  // namespace lattix::platform::win32
