// The plug-in's init state: 0 when the application library is loaded and accepted the start,
// otherwise why not. Every native call reports it.
#pragma once

#include <cstdint>
#include <string_view>

namespace lattix::dex {

inline constexpr std::int32_t kStateReady = 0;
inline constexpr std::int32_t kStateNotInitialised = -1;
inline constexpr std::int32_t kStateLibraryLoadError = -2;
inline constexpr std::int32_t kStateExportMissing = -3;

// The message a native call reports for a state other than ready.
std::string_view InitStateMessage(std::int32_t state);

}  // namespace lattix::dex
