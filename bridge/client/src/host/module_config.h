// A module's configuration in the registry: the product key that installers write under
// "Software\Norvane\Lattix\<product>", looked up in HKEY_CURRENT_USER before
// HKEY_LOCAL_MACHINE (a key in HKEY_CURRENT_USER hides the other completely).
#pragma once

#include <string>
#include <string_view>

namespace lattix {

inline constexpr std::string_view kBlockClientMarker = "BLOCK:CLIENT";

// "Software\Norvane\Lattix\<product>" (no Wow6432Node form: this build is never under WOW64).
std::string ProductKeyPath(std::string_view product);

// For loading: the verified plug-in path, kBlockClientMarker, or empty ("list:" that does not
// name the module). Not for loading: the path part of the module entry, or empty; nothing is
// verified then.
std::string ReadModuleConfig(std::string_view product, std::string_view vendor,
                             std::string_view module, bool for_loading);

// The product's "Lattix" value: the folder of its protocol library; empty when missing.
std::string ReadProtocolFolder(std::string_view product);

}  // namespace lattix
