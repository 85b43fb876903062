/*
 * Returns the calling thread's Windows locale identifier as an integer.
 */
#include "platform/thread_locale.h"

#include <windows.h>

namespace lattix::platform {

std::uint32_t ThreadLocaleId() { return ::GetThreadLocale(); }

}  // namespace lattix::platform
