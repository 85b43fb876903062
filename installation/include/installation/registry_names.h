// Where the installation lives in the registry: the products' keys, the bridge's own key and its
// values, the start-at-logon value and the installed-programs entry.
#pragma once

#include <string>
#include <string_view>

namespace lattix::installation {

// Every product has a key below this one; "lattix" is the bridge's own.
inline constexpr std::string_view kProductsKey = "Software\\Norvane\\Lattix";
inline constexpr std::string_view kBridgeProduct = "lattix";

// "Software\Norvane\Lattix\<product>" (no Wow6432Node form: read as the running program's view).
std::string ProductKey(std::string_view product);

// The bridge's own key (HKCU) and the values that point at an installation's identity.
inline constexpr std::string_view kBridgeKey = "Software\\Norvane\\Lattix\\lattix";
inline constexpr std::string_view kCertificateFileValue = "CertificateFile";
inline constexpr std::string_view kPrivateKeyFileValue = "PrivateKeyFile";

// A product key's "Lattix" value: the folder of the product's protocol library.
inline constexpr std::string_view kProtocolFolderValue = "Lattix";

// The service's start-at-logon value and the bridge's entry among the installed programs.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kDefaultProfileRunKey =
    ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "LattixService";
inline constexpr std::string_view kInstalledProgramsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kBridgeInstalledProgramsEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Norvane_Lattix";

}  // namespace lattix::installation
