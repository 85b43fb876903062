// The calling thread's locale.
#pragma once

#include <cstdint>

namespace lattix::platform {

// The thread locale as a Windows locale identifier (GetThreadLocale); its low ten bits are the
// primary language (0x12 Korean). POSIX has no per-thread message locale: the thread follows
// the user's default language (locale.h), with the default sort order.
std::uint32_t ThreadLocaleId();

}  // namespace lattix::platform
