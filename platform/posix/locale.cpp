/*
 * Takes the user's language from the first non-empty locale variable, in POSIX order of
 * precedence, or US English if there is none.
 */
#include "platform/locale.h"

#include <string>

#include "platform/environment.h"

namespace lattix::platform {

std::uint16_t UserDefaultLanguageId() {
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = EnvironmentValue(variable).value_or("");
    if (!value.empty()) return LanguageIdFromLocaleName(value);
  }
  return kLanguageEnglishUs;
}

}  // namespace lattix::platform
