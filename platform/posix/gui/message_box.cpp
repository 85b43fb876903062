/*
 * Puts a question with one or two buttons to the user and returns the answer, through a GTK dialog
 * when a display can be opened and otherwise on the controlling terminal. Both ways take their
 * buttons from ChoicesFor, whose first entry is the default, and both use DismissAnswer when the
 * user leaves without choosing. kNotShown comes back only when the terminal cannot be opened
 * either.
 */
#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace lattix::platform {
namespace {

// Each label starts with the mnemonic underscore: GTK turns it into a keyboard shortcut, and
// AskOnTerminal skips exactly one character to get the plain word.
struct Choice {
  const char *label;  // in GTK's own catalogue, so the buttons speak the user's language
  int response;
  MessageBoxAnswer answer;
};

std::vector<Choice> ChoicesFor(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return {{"_OK", GTK_RESPONSE_OK, MessageBoxAnswer::kOk}};
    case MessageBoxButtons::kOkCancel:
      return {{"_OK", GTK_RESPONSE_OK, MessageBoxAnswer::kOk},
              {"_Cancel", GTK_RESPONSE_CANCEL, MessageBoxAnswer::kCancel}};
    case MessageBoxButtons::kYesNo:
      return {{"_Yes", GTK_RESPONSE_YES, MessageBoxAnswer::kYes},
              {"_No", GTK_RESPONSE_NO, MessageBoxAnswer::kNo}};
  }
  return {};
}

// The answer of a box that was closed without pressing a button.
MessageBoxAnswer DismissAnswer(MessageBoxButtons buttons) {
  // A lone OK button has no refusing answer, so closing that box counts as OK; the other sets take
  // their negative answer.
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

GtkMessageType MessageTypeFor(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kQuestion:
      return GTK_MESSAGE_QUESTION;
    case MessageBoxIcon::kExclamation:
      return GTK_MESSAGE_WARNING;
    case MessageBoxIcon::kNone:
      break;
  }
  return GTK_MESSAGE_OTHER;
}

bool DisplayReady() {
  // The static makes GTK initialise once, and the first result holds for the life of the process.
  // Unlike gtk_init, gtk_init_check returns FALSE without a display instead of ending the program.
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

void FlushPendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

MessageBoxAnswer ShowDialog(const std::string &caption, const std::string &text,
                            MessageBoxButtons buttons, MessageBoxIcon icon) {
  // The text goes in as an argument of "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeFor(icon),
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  std::vector<Choice> choices = ChoicesFor(buttons);
  for (const Choice &choice : choices) {
    // g_dgettext returns the label unchanged when the catalogue has no translation.
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", choice.label), choice.response);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), choices.front().response);
  gtk_window_present(GTK_WINDOW(dialog));
  // Blocks in a nested main loop. Closing the window gives GTK_RESPONSE_DELETE_EVENT, which
  // matches no choice below and so ends in DismissAnswer.
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // No main loop need be running after this, so the pending events are handled here to take the
  // window off the screen.
  FlushPendingEvents();
  for (const Choice &choice : choices) {
    if (choice.response == response) return choice.answer;
  }
  return DismissAnswer(buttons);
}

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sets at_end on end of input or a read error but never clears it, so the caller must start with
// false. Text read before the end is still returned.
std::string ReadLine(std::FILE *terminal, bool *at_end) {
  std::string line;
  for (int c = std::fgetc(terminal); c != '\n'; c = std::fgetc(terminal)) {
    if (c == EOF) {
      *at_end = true;
      break;
    }
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Lowered(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Without a display: the same question on the process's terminal. An empty line takes the
// default (first) button, as Return does in the dialog.
MessageBoxAnswer AskOnTerminal(const std::string &caption, const std::string &text,
                               MessageBoxButtons buttons) {
  File terminal(std::fopen("/dev/tty", "r+"));
  if (!terminal) return MessageBoxAnswer::kNotShown;
  std::vector<Choice> choices = ChoicesFor(buttons);
  std::string prompt;
  for (const Choice &choice : choices) {
    std::string word = choice.label + 1;  // without the mnemonic mark
    // For kYesNo the finished prompt is "[Yes / No] ".
    prompt += (prompt.empty() ? "[" : " / ") + word;
  }
  prompt += "] ";
  std::fprintf(terminal.get(), "\n%s\n%s\n", caption.c_str(), text.c_str());
  for (;;) {
    std::fputs(prompt.c_str(), terminal.get());
    // The prompt has no newline, and a stream open for update must be flushed between writing and
    // reading.
    std::fflush(terminal.get());
    bool at_end = false;
    std::string reply = Lowered(ReadLine(terminal.get(), &at_end));
    // At the end of input an empty reply is a dismissal, not a press of Return.
    if (reply.empty()) return at_end ? DismissAnswer(buttons) : choices.front().answer;
    for (const Choice &choice : choices) {
      std::string word = Lowered(choice.label + 1);
      // "y", "Y" and "YES" all give kYes; "ye" matches nothing and the prompt is repeated.
      if (reply == word || reply == word.substr(0, 1)) return choice.answer;
    }
    // Without this, an unmatched last reply would go round the loop again with no input left.
    if (at_end) return DismissAnswer(buttons);
  }
}

}  // namespace

MessageBoxAnswer ShowMessageBox(const std::string &caption, const std::string &text,
                                MessageBoxButtons buttons, MessageBoxIcon icon) {
  if (DisplayReady()) return ShowDialog(caption, text, buttons, icon);
  return AskOnTerminal(caption, text, buttons);
}

}  // namespace lattix::platform
