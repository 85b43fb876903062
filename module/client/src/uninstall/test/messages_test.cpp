/*
 * Pins the finished text, buttons and icon of each message box against literals written out in
 * full. The expected strings repeat the product name and version instead of using the constants
 * from names.h, so a version change has to be made here as well.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace lattix::dex::uninstall {
namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxIcon;

// BrowserNotice has a single case because it takes no language; the other two builders are checked
// in both.
TEST(Messages, AreByteForByteInEachLanguage) {
  struct Case {
    Message message;
    const char *caption;
    const char *text;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
  } cases[] = {
      {BrowserNotice(), "Ambrel dex v2.2 (2.2.0.3128)", "사용중인 브라우저를 종료합니다.",
       MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion},
      {Confirmation(true), "Talvora Ambrel dex v2.2 : 2.2.0.3128 제거",
       "Talvora Ambrel dex v2.2 : 2.2.0.3128 을(를) 제거하시겠습니까?",
       MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion},
      {Confirmation(false), "Talvora Ambrel dex v2.2 : 2.2.0.3128 UnInstall",
       "Talvora Ambrel dex v2.2 : 2.2.0.3128 Are you sure you want to remove?",
       MessageBoxButtons::kOkCancel, MessageBoxIcon::kQuestion},
      {Completion(true), "Talvora Ambrel dex v2.2 : 2.2.0.3128 제거",
       "Talvora Ambrel dex v2.2 : 2.2.0.3128 정상적으로 삭제되었습니다.", MessageBoxButtons::kOk,
       MessageBoxIcon::kExclamation},
      {Completion(false), "Talvora Ambrel dex v2.2 : 2.2.0.3128 UnInstall",
       "Talvora Ambrel dex v2.2 : 2.2.0.3128 Un-installation has succeeded.",
       MessageBoxButtons::kOk, MessageBoxIcon::kExclamation},
  };
  // EXPECT lets the remaining cases run after a mismatch. The caption is added to the button and
  // icon checks because those values alone would not tell which box failed.
  for (const Case &c : cases) {
    EXPECT_EQ(c.message.caption, c.caption);
    EXPECT_EQ(c.message.text, c.text);
    EXPECT_EQ(c.message.buttons, c.buttons) << c.caption;
    EXPECT_EQ(c.message.icon, c.icon) << c.caption;
  }
}

}  // namespace
}  // namespace lattix::dex::uninstall
