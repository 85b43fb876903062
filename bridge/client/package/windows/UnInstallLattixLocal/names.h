// The fixed names of the bridge service installation that this uninstaller removes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "installation/program_names.h"
#include "installation/registry_names.h"

namespace lattix::local_uninstall {

inline constexpr std::string_view kCaption = "Lattix Service UnInstall";
inline constexpr std::string_view kConfirmationText = "Norvane Lattix Service를 제거하시겠습니까?";
inline constexpr std::string_view kCompletionText =
    "Norvane Lattix Service는 완전히 제거되었습니다.";
// Shown instead of the completion text when a part of the installation stayed.
inline constexpr std::string_view kNotCompleteText =
    "Norvane Lattix Service를 완전히 제거하지 못했습니다.";

using installation::kBridgeInstalledProgramsEntry;
using installation::kCompanionServiceName;
using installation::kDefaultProfileRunKey;
using installation::kRunKey;
using installation::kRunValue;
// Only the bridge's own key goes; the product keys beside it belong to the module products.
using installation::kBridgeKey;

// The installed files in the order of deletion.
inline const std::array<std::string, 4> kInstalledFiles = {
    installation::CompanionProgramFile(), installation::ServiceProgramFile(),
    installation::ServiceReferenceFile(), "RootCA.crt"};

}  // namespace lattix::local_uninstall
