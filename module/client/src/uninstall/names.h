// The fixed names of the module product dex as its uninstaller meets them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "installation/registry_names.h"
#include "platform/dynamic_library.h"

namespace lattix::dex::uninstall {

// The bridge registration of the product "mirelle", under HKEY_LOCAL_MACHINE.
inline const std::string kProductKey = installation::ProductKey("mirelle");
inline constexpr std::string_view kModuleValue = "dex";
inline const std::string kPluginFile = std::string("AMdexMain") + platform::kSharedLibrarySuffix;

// Looked for among the modules of running processes.
inline constexpr std::string_view kControlMarkA = "amdex";
inline constexpr std::string_view kControlMarkB = "ocx";
inline constexpr std::string_view kProtocolLibraryMark = "LattixProtocol";
inline constexpr std::string_view kBrowserProgram = "iexplore";
inline constexpr std::string_view kBrowserProgramUpper = "IEXPLORE";

using installation::kInstalledProgramsKey;
inline constexpr std::array<std::string_view, 2> kInstalledProgramsEntries = {
    "Ambrel dex v2.1 For 32bit", "Ambrel dex v2.2 For 32bit"};

inline constexpr std::string_view kVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view kMajorVersionValue = "CurrentMajorVersionNumber";

inline constexpr std::string_view kVendor = "Talvora";
inline constexpr std::string_view kProductName = "Ambrel dex v2.2";
inline constexpr std::string_view kProductVersion = "2.2.0.3128";

}  // namespace lattix::dex::uninstall
