#include "platform/file_dialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <string_view>

namespace lattix::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gchar *text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFree>;

// With no display gtk_init_check fails without a word; the dialog then counts as cancelled.
bool DisplayAvailable() {
  static const bool available = gtk_init_check(nullptr, nullptr) != FALSE;
  return available;
}

// Lets the windows that just closed disappear before the next one opens or the program ends.
void FlushEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// GTK 3 globs are case-sensitive and take "*.*" literally; Windows filters do neither.
std::string CaseInsensitiveGlob(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string glob;
  for (char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      glob += '[';
      glob += static_cast<char>(std::tolower(byte));
      glob += static_cast<char>(std::toupper(byte));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

void AddFilters(GtkFileChooser *chooser, const std::vector<FileFilter> &filters) {
  for (const FileFilter &entry : filters) {
    GtkFileFilter *filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, entry.name.c_str());
    std::string_view rest = entry.patterns;
    for (;;) {
      const std::size_t cut = rest.find(';');
      gtk_file_filter_add_pattern(filter, CaseInsensitiveGlob(rest.substr(0, cut)).c_str());
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Runs inside the dialog's own main loop, once the dialog is on screen. The native chooser keeps
// its window to itself; without a portal it is a GtkFileChooserDialog among our toplevels.
gboolean RaiseChoosers(gpointer /*unused*/) {
  GList *toplevels = gtk_window_list_toplevels();
  for (GList *item = toplevels; item != nullptr; item = item->next) {
    GtkWindow *window = GTK_WINDOW(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
      gtk_window_set_keep_above(window, TRUE);
      gtk_window_present(window);
    }
  }
  g_list_free(toplevels);
  return G_SOURCE_REMOVE;
}

struct ChooserRequest {
  GtkFileChooserAction action;
  const char *title;
  const char *accept_label;
  std::string folder;  // Save: where to start; empty for the chooser's own choice
  std::string name;    // Save: the name field
};

std::optional<std::string> RunChooser(const ChooserRequest &request,
                                      const FileDialogOptions &options) {
  std::unique_ptr<GtkFileChooserNative, GObjectUnref> native(gtk_file_chooser_native_new(
      request.title, nullptr, request.action, request.accept_label, "_Cancel"));
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native.get());
  AddFilters(chooser, options.filters);
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, options.confirm_overwrite);
    if (!request.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (!request.name.empty()) gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  }
  g_idle_add(RaiseChoosers, nullptr);
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get()));
  OwnedText file(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser)
                                                 : nullptr);
  native.reset();
  FlushEvents();
  if (!file) return std::nullopt;  // cancelled, or a location that is not a local file
  return std::string(file.get());
}

// The Windows rule: the default extension is added only to a name that has none.
std::string WithDefaultExtension(const std::string &path, const std::string &extension) {
  const std::size_t name_start = path.rfind('/') + 1;  // npos + 1 == 0
  if (extension.empty() || path.find('.', name_start) != std::string::npos) return path;
  return path + "." + extension;
}

std::string DisplayName(const std::string &path) {
  OwnedText name(g_filename_display_basename(path.c_str()));
  return name.get();
}

// The chooser only asked about the name the user typed; the added extension may name a file
// that exists, so ask again in the same words.
bool ConfirmReplace(const std::string &path) {
  GtkWidget *box = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \xE2\x80\x9C%s\xE2\x80\x9D already exists.  Do you want to replace it?",
      DisplayName(path).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  FlushEvents();
  return response == GTK_RESPONSE_ACCEPT;
}

std::string FolderOf(const std::string &path) {
  OwnedText folder(g_path_get_dirname(path.c_str()));
  return folder.get();
}

}  // namespace

std::optional<std::string> ShowSaveDialog(const FileDialogOptions &options) {
  if (!DisplayAvailable()) return std::nullopt;
  ChooserRequest request{
      GTK_FILE_CHOOSER_ACTION_SAVE, "Save As", "_Save", {}, options.initial_name};
  for (;;) {
    std::optional<std::string> chosen = RunChooser(request, options);
    if (!chosen) return std::nullopt;
    std::string path = WithDefaultExtension(*chosen, options.default_extension);
    if (path == *chosen || !options.confirm_overwrite ||
        !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || ConfirmReplace(path)) {
      return path;
    }
    // Declined: back to the chooser, as the Windows dialog stays open.
    request.folder = FolderOf(path);
    request.name = DisplayName(path);
  }
}

std::optional<std::string> ShowOpenDialog(const FileDialogOptions &options) {
  if (!DisplayAvailable()) return std::nullopt;
  return RunChooser({GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open", {}, {}}, options);
}

}  // namespace lattix::platform
