// The user's language, as a Windows language identifier (LANGID).
#pragma once

#include <cstdint>
#include <string_view>

namespace lattix::platform {

inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr std::uint16_t kLanguageKorean = 0x0412;

// The user's default language. POSIX: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, read as language_TERRITORY[.codeset][@modifier]; a locale we do not know
// (C and POSIX included) counts as US English, 0x0409.
std::uint16_t UserDefaultLanguageId();

// The identifier of one locale name as above; 0x0409 when unknown.
std::uint16_t LanguageIdFromLocaleName(std::string_view name);

}  // namespace lattix::platform
