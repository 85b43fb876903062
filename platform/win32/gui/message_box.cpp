/*
 * Shows a modal Windows message box and turns the button pressed into a platform-neutral answer.
 * The button set and the icon each become flag bits that are joined for one blocking call. The
 * call's result is then mapped back, with the button set used again for results that name none of
 * the expected buttons.
 */
#include "platform/message_box.h"

#include <windows.h>

#include "wide_text.h"

namespace lattix::platform {
namespace {

UINT ButtonsFlag(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return MB_OK;
    case MessageBoxButtons::kOkCancel:
      return MB_OKCANCEL;
    case MessageBoxButtons::kYesNo:
      return MB_YESNO;
  }
  return MB_OK;
}

UINT IconFlag(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kQuestion:
      return MB_ICONQUESTION;
    case MessageBoxIcon::kExclamation:
      return MB_ICONEXCLAMATION;
    case MessageBoxIcon::kNone:
      break;
  }
  // kNone ends here too: zero adds no bits to the combined flags, so no icon is shown.
  return 0;
}

// The answer of a box that was closed without pressing a button.
MessageBoxAnswer DismissAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return MessageBoxAnswer::kOk;
    case MessageBoxButtons::kOkCancel:
      return MessageBoxAnswer::kCancel;
    case MessageBoxButtons::kYesNo:
      return MessageBoxAnswer::kNo;
  }
  return MessageBoxAnswer::kCancel;
}

}  // namespace

MessageBoxAnswer ShowMessageBox(const std::string &caption, const std::string &text,
                                MessageBoxButtons buttons, MessageBoxIcon icon) {
  // Without an owner window the box could open behind the windows the user works in.
  const UINT flags = ButtonsFlag(buttons) | IconFlag(icon) | MB_DEFBUTTON1 | MB_SETFOREGROUND;
  switch (::MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), flags)) {
    // MessageBoxW returns zero when it fails, so the user has answered nothing.
    case 0:
      return MessageBoxAnswer::kNotShown;
    case IDOK:
      return MessageBoxAnswer::kOk;
    case IDCANCEL:
      return MessageBoxAnswer::kCancel;
    case IDYES:
      return MessageBoxAnswer::kYes;
    case IDNO:
      return MessageBoxAnswer::kNo;
    // Any other result depends on the buttons offered: with kYesNo it becomes kNo, not kYes.
    default:
      return DismissAnswer(buttons);
  }
}

}  // namespace lattix::platform
