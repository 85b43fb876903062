// A modal message box without an owner window.
//
// POSIX: a GTK 3 dialog when a display can be opened; else, when the process has a terminal,
// the caption and text on the terminal and the answer read from it; with neither, nothing is
// shown and the answer is kNotShown.
#pragma once

#include <string>

namespace lattix::platform {

enum class MessageBoxButtons { kOk, kOkCancel, kYesNo };
enum class MessageBoxIcon { kNone, kQuestion, kExclamation };
enum class MessageBoxAnswer { kNotShown, kOk, kCancel, kYes, kNo };

// Shows the box and waits for the answer. Texts are UTF-8. The first button is the default
// (Return); closing the box or Escape gives Cancel, or No for a Yes/No box (OK for a box with
// the single button OK).
MessageBoxAnswer ShowMessageBox(const std::string &caption, const std::string &text,
                                MessageBoxButtons buttons, MessageBoxIcon icon);

}  // namespace lattix::platform
