// The fixed names of the bridge service installation that this uninstaller removes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/own_program.h"

namespace lattix::local_uninstall {

inline constexpr std::string_view kCaption = "Lattix Service UnInstall";
inline constexpr std::string_view kConfirmationText = "Norvane Lattix Service를 제거하시겠습니까?";
inline constexpr std::string_view kCompletionText =
    "Norvane Lattix Service는 완전히 제거되었습니다.";
// Shown instead of the completion text when a part of the installation stayed.
inline constexpr std::string_view kNotCompleteText =
    "Norvane Lattix Service를 완전히 제거하지 못했습니다.";

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kDefaultProfileRunKey =
    ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "LattixService";
inline constexpr std::string_view kInstalledProgramsEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Norvane_Lattix";
// Only the bridge's own key goes; the product keys beside it belong to the module products.
inline constexpr std::string_view kBridgeConfigKey = "Software\\Norvane\\Lattix\\lattix";
inline constexpr std::string_view kBridgeConfigKeyWow64 =
    "Software\\Wow6432Node\\Norvane\\Lattix\\lattix";

inline constexpr std::string_view kCompanionService = "Lattix Live Checker";

// File names in the installation folder; the installed files in the order of deletion. The
// service's reference file is named like its program file with ".sig" added.
inline const std::string kCompanionProgram =
    std::string("ObLattixService") + platform::kProgramSuffix;
inline const std::string kServiceProgram = std::string("LattixService") + platform::kProgramSuffix;
inline const std::array<std::string, 4> kInstalledFiles = {kCompanionProgram, kServiceProgram,
                                                           kServiceProgram + ".sig", "RootCA.crt"};

}  // namespace lattix::local_uninstall
