/*
 * Converts between UTF-8 and UTF-16 in a lossy and a strict form. Widen and Narrow replace
 * malformed input and carry on, while StrictWiden and StrictNarrow return nullopt for it. All four
 * measure first, then fill a string of that size, and pass explicit lengths because a string_view
 * need not end in a NUL.
 */
#include "wide_text.h"

#include <windows.h>

#include <climits>

namespace lattix::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  // Oversized input also gives an empty string, so the caller cannot tell it from empty input.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::optional<std::wstring> StrictWiden(std::string_view utf8_name) {
  // A wide call stops at the first NUL, so a name of "a", NUL, "b" would otherwise reach the
  // system as "a".
  if (utf8_name.empty() || utf8_name.size() > INT_MAX || utf8_name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const int size = static_cast<int>(utf8_name.size());
  // With this flag a lone byte 0xFF makes the call return 0, where Widen would yield U+FFFD.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name.data(), size, wide.data(), needed) != needed) {
    return std::nullopt;
  }
  return wide;
}

std::optional<std::string> StrictNarrow(std::wstring_view utf16) {
  // Unlike in StrictWiden, empty input is valid here and stays empty.
  if (utf16.empty()) return std::string();
  if (utf16.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(utf16.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string narrow(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, narrow.data(), needed, nullptr,
                          nullptr) != needed) {
    return std::nullopt;
  }
  return narrow;
}

}  // namespace lattix::platform::win32
