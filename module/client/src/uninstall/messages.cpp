/*
 * Builds the uninstaller's message boxes as plain Message values and shows them in a separate
 * step, Show. Texts can therefore be compared without opening a box. Name and version come from
 * names.h, so a new version changes every caption at once.
 */
#include "messages.h"

#include "names.h"

namespace lattix::dex::uninstall {

using platform::MessageBoxButtons;
using platform::MessageBoxIcon;

std::string ProductLine() {
  return std::string(kVendor) + " " + std::string(kProductName) + " : " +
         std::string(kProductVersion);
}

// The caption leaves out the vendor and puts the version in brackets, unlike the boxes built on
// ProductLine.
Message BrowserNotice() {
  return {std::string(kProductName) + " (" + std::string(kProductVersion) + ")",
          "사용중인 브라우저를 종료합니다.", MessageBoxButtons::kOkCancel,
          MessageBoxIcon::kQuestion};
}

Message Confirmation(bool korean) {
  if (korean) {
    return {ProductLine() + " 제거", ProductLine() + " 을(를) 제거하시겠습니까?",
            MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion};
  }
  return {ProductLine() + " UnInstall", ProductLine() + " Are you sure you want to remove?",
          MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion};
}

// Offers only OK, as nothing is left to decide; Confirmation and BrowserNotice also offer Cancel.
Message Completion(bool korean) {
  if (korean) {
    return {ProductLine() + " 제거", ProductLine() + " 정상적으로 삭제되었습니다.",
            MessageBoxButtons::kOk, MessageBoxIcon::kExclamation};
  }
  return {ProductLine() + " UnInstall", ProductLine() + " Un-installation has succeeded.",
          MessageBoxButtons::kOk, MessageBoxIcon::kExclamation};
}

// Returns the pressed button, which the caller needs to tell OK from Cancel.
platform::MessageBoxAnswer Show(const Message &message) {
  return platform::ShowMessageBox(message.caption, message.text, message.buttons, message.icon);
}

}  // namespace lattix::dex::uninstall
