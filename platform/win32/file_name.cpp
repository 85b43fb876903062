/*
 * Decides whether a UTF-8 string can name a single Windows file or folder: its characters and
 * ending are checked first, then the part before the first dot is compared with the device names.
 */
#include "platform/file_name.h"

#include <array>
#include <cctype>
#include <string>

namespace lattix::platform {

namespace {

// Names the system opens as devices in any folder, with or without an extension.
bool IsDeviceName(std::string_view name) {
  // "nul .tar.gz" gives the stem "nul ", then "NUL", and so counts as a device.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char &c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (stem == device) return true;
  }
  // COM1-COM9 and LPT1-LPT9 (and the superscript digits, which arrive as UTF-8).
  if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    // The whole rest must match: "COM10" leaves "10" and is an ordinary name.
    const std::string_view digit = std::string_view(stem).substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

}  // namespace

bool IsOneEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // Win32 strips trailing dots and spaces, so "a." would open "a".
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name);
}

}  // namespace lattix::platform
