#include "platform/locale.h"

#include <cstdlib>

namespace lattix::platform {

std::uint16_t UserDefaultLanguageId() {
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageIdFromLocaleName(value);
  }
  return kLanguageEnglishUs;
}

}  // namespace lattix::platform
