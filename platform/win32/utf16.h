// UTF-8 at the platform boundary, UTF-16 towards the system (Windows implementation files only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattix::platform {

// Nothing when the text is not valid UTF-8 (resp. UTF-16).
std::optional<std::wstring> ToUtf16(std::string_view text);
std::optional<std::string> ToUtf8(std::wstring_view text);

}  // namespace lattix::platform
