// The uninstaller's registry operations, all under HKEY_LOCAL_MACHINE. Every failure is passed
// over: the removal goes on. Trees: install_support/registry_tree.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lattix::dex::uninstall {

// The value's text; empty when the key or the value is missing or the text does not fit.
std::string ReadRegistryString(std::string_view key, std::string_view name);

// The value, or -1 when the key or the value is missing.
std::int64_t ReadRegistryDword(std::string_view key, std::string_view name);

// Sets a text value, creating the key when it is missing.
void WriteRegistryString(std::string_view key, std::string_view name, std::string_view text);

void DeleteRegistryValue(std::string_view key, std::string_view name);

}  // namespace lattix::dex::uninstall
