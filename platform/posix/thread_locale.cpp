/*
 * Gives the user's default language as the calling thread's locale.
 */
#include "platform/thread_locale.h"

#include "platform/locale.h"

namespace lattix::platform {

std::uint32_t ThreadLocaleId() { return UserDefaultLanguageId(); }

}  // namespace lattix::platform
