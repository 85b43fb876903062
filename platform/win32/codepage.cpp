#include "platform/codepage.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace lattix::platform {
namespace {

constexpr UINT kCp949 = 949;

// The whole text in UTF-16, or nothing when a byte sequence is not valid in the code page.
std::optional<std::wstring> ToWide(UINT code_page, std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) != needed) {
    return std::nullopt;
  }
  return wide;
}

// Every surrogate in its pair: a lone one is not text in any code page.
bool IsWellFormed(std::wstring_view wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t unit = wide[i];
    if (unit >= 0xdc00 && unit < 0xe000) return false;
    if (unit >= 0xd800 && unit < 0xdc00) {
      if (i + 1 == wide.size() || wide[i + 1] < 0xdc00 || wide[i + 1] >= 0xe000) return false;
      ++i;
    }
  }
  return true;
}

// The whole text in the code page, or nothing when a character has no exact form there: the
// system's best-fit and default characters would name another file.
std::optional<std::string> FromWide(UINT code_page, std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX || !IsWellFormed(wide)) return std::nullopt;
  const int size = static_cast<int>(wide.size());
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL *defaulted_out = utf8 ? nullptr : &defaulted;  // UTF-8 refuses the argument
  const int needed = ::WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, defaulted_out);
  if (needed <= 0 || defaulted) return std::nullopt;
  std::string text(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(), needed, nullptr,
                            defaulted_out) != needed ||
      defaulted) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> Cp949ToUtf8(std::string_view cp949) {
  std::optional<std::wstring> wide = ToWide(kCp949, cp949);
  return wide ? FromWide(CP_UTF8, *wide) : std::nullopt;
}

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  std::optional<std::wstring> wide = ToWide(CP_UTF8, utf8);
  return wide ? FromWide(kCp949, *wide) : std::nullopt;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::optional<std::wstring> wide = ToWide(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  std::u16string units(wide->size(), u'\0');
  std::memcpy(units.data(), wide->data(), wide->size() * sizeof(wchar_t));
  return units;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16) {
  std::wstring wide(utf16.size(), L'\0');
  std::memcpy(wide.data(), utf16.data(), utf16.size() * sizeof(char16_t));
  return FromWide(CP_UTF8, wide);
}

}  // namespace lattix::platform
