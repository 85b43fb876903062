// Registry strings as the uninstallers read them: into a buffer of 260 UTF-16 units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace lattix::install_support {

// The buffer's size, the terminating zero included.
inline constexpr std::size_t kRegistryStringUnits = 260;

// UTF-16 units of a UTF-8 text: one per character, two for those beyond the first plane.
std::size_t Utf16Units(std::string_view text);

// The value's text; empty when the key or the value is missing or the text does not fit.
std::string ReadRegistryString(platform::Hive root, std::string_view key, std::string_view name);

}  // namespace lattix::install_support
