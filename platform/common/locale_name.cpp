// Locale names of the POSIX form, read the same on every system (tests and tools pass them).
#include <array>

#include "platform/locale.h"

namespace lattix::platform {
namespace {

// One row of the lookup table. Both texts are compared exactly, so a name must use the letter case
// of the rows. The id holds the primary language in its low ten bits and the regional variant
// above them: 0x0809 is language 0x09, variant 2.
struct KnownLocale {
  std::string_view language;
  std::string_view territory;  // empty: the language's default
  std::uint16_t id;
};

// The languages our products ship resources for, and their neighbours.
constexpr std::array kKnownLocales = {
    KnownLocale{"en", "US", 0x0409}, KnownLocale{"en", "GB", 0x0809},
    KnownLocale{"en", "AU", 0x0c09}, KnownLocale{"en", "CA", 0x1009},
    KnownLocale{"en", "", 0x0409},   KnownLocale{"ko", "KR", 0x0412},
    KnownLocale{"ko", "", 0x0412},   KnownLocale{"ja", "JP", 0x0411},
    KnownLocale{"ja", "", 0x0411},   KnownLocale{"zh", "CN", 0x0804},
    KnownLocale{"zh", "TW", 0x0404}, KnownLocale{"zh", "HK", 0x0c04},
    KnownLocale{"zh", "", 0x0804},   KnownLocale{"de", "DE", 0x0407},
    KnownLocale{"de", "", 0x0407},   KnownLocale{"fr", "FR", 0x040c},
    KnownLocale{"fr", "", 0x040c},   KnownLocale{"es", "ES", 0x0c0a},
    KnownLocale{"es", "", 0x0c0a},   KnownLocale{"it", "IT", 0x0410},
    KnownLocale{"it", "", 0x0410},   KnownLocale{"ru", "RU", 0x0419},
    KnownLocale{"ru", "", 0x0419},   KnownLocale{"pt", "BR", 0x0416},
    KnownLocale{"pt", "PT", 0x0816}, KnownLocale{"pt", "", 0x0416},
};

}  // namespace

// Cuts the name down to language and territory, then searches the table twice. "de_AT.UTF-8"
// becomes "de" and "AT", matches no full row and takes 0x0407 from the "de" row without territory;
// "C" or an empty name ends at the English default.
std::uint16_t LanguageIdFromLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::size_t cut = name.find('_');
  std::string_view language = name.substr(0, cut);
  std::string_view territory = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
  for (const KnownLocale &known : kKnownLocales) {
    if (known.language == language && known.territory == territory) return known.id;
  }
  // Reached only when the pair is unlisted; a bare "ko" has already matched above.
  for (const KnownLocale &known : kKnownLocales) {
    if (known.language == language && known.territory.empty()) return known.id;
  }
  return kLanguageEnglishUs;
}

}  // namespace lattix::platform
