// The system's Save and Open dialogs (GTK 3 file choosers on POSIX).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lattix::platform {

// One entry of the file-type list: a shown name and its patterns, separated by ";" ("*.pfx",
// "*.p12;*.pfx"). Patterns match without regard to case and "*.*" matches every name, as on
// Windows.
struct FileFilter {
  std::string name;
  std::string patterns;
};

struct FileDialogOptions {
  std::vector<FileFilter> filters;  // the first one is selected
  // Save: appended after a "." to a chosen name that has no extension.
  std::string default_extension;
  // Save: the text of the name field.
  std::string initial_name;
  // Save: ask before replacing an existing file.
  bool confirm_overwrite = false;
};

// Both take and return UTF-8 and block until the user has answered. The dialog has no owner
// window and is raised to the front. The result is the chosen full path, or nothing when the
// user cancelled or no dialog can be shown (no display).
std::optional<std::string> ShowSaveDialog(const FileDialogOptions &options);
std::optional<std::string> ShowOpenDialog(const FileDialogOptions &options);

}  // namespace lattix::platform
