#include "get_file.h"

#include <optional>
#include <string>

#include "dialog_filters.h"
#include "exit_codes.h"
#include "file_utils.h"
#include "install_support/paths.h"
#include "platform/codepage.h"
#include "platform/file_dialog.h"

namespace lattix::dex {

int RunGetFile(const Request &request) {
  // Without a working folder the answer would be deleted and written at the root.
  if (request.ddir.empty()) return kNoParameters;
  const std::string answer_file = install_support::JoinPath(request.ddir, "getfile");
  // An old answer must never be mistaken for this run's.
  DeleteOneFile(answer_file);
  platform::FileDialogOptions options;
  options.filters = ParseFilterText(kOpenFilterText);
  options.default_extension = kOpenDefaultExtension;
  options.confirm_overwrite = true;
  const std::optional<std::string> chosen = platform::ShowOpenDialog(options);
  if (!chosen) return kOpenCancelled;
  // The caller reads the path in code page 949. A path with no form there would name another
  // file, so no answer is written; the write's own result is not reported either way.
  if (const std::optional<std::string> path = platform::Utf8ToCp949(*chosen)) {
    WriteWholeFile(answer_file, *path);
  }
  return kDone;
}

}  // namespace lattix::dex
