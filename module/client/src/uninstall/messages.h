// The uninstaller's message boxes: caption, text, buttons and icon, in the run's language.
#pragma once

#include <string>

#include "platform/message_box.h"

namespace lattix::dex::uninstall {

struct Message {
  std::string caption;
  std::string text;
  platform::MessageBoxButtons buttons;
  platform::MessageBoxIcon icon;
};

// "Talvora Ambrel dex v2.2 : 2.2.0.3128"
std::string ProductLine();

// Shown in place of the confirmation when programs have to be closed; Korean in every locale.
Message BrowserNotice();
Message Confirmation(bool korean);
Message Completion(bool korean);

platform::MessageBoxAnswer Show(const Message &message);

}  // namespace lattix::dex::uninstall
