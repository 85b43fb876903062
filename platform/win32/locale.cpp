/*
 * Returns the Windows user's default language identifier as 16 bits.
 */
#include "platform/locale.h"

#include <windows.h>

namespace lattix::platform {

std::uint16_t UserDefaultLanguageId() { return ::GetUserDefaultLangID(); }

}  // namespace lattix::platform
