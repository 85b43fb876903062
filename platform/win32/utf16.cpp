/*
 * Converts strictly between UTF-8 and UTF-16. Both directions call Windows twice, first to measure
 * and then to fill a string of exactly that size, and malformed input gives nullopt.
 */
#include "utf16.h"

#include <windows.h>

#include <climits>

namespace lattix::platform {

std::optional<std::wstring> ToUtf16(std::string_view text) {
  // Windows rejects a zero length, so empty text is answered here as a valid empty result.
  if (text.empty()) return std::wstring();
  // The system call takes the length as an int.
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), wide) != wide) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::string> ToUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  // Counts bytes: the single unit U+20AC, for example, needs 3.
  const int narrow =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return std::nullopt;
  std::string result(static_cast<std::size_t>(narrow), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(), narrow, nullptr,
                          nullptr) != narrow) {
    return std::nullopt;
  }
  return result;
}

}  // namespace lattix::platform
