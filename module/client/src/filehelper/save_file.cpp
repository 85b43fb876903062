#include "save_file.h"

#include <optional>
#include <string>
#include <vector>

#include "dialog_filters.h"
#include "exit_codes.h"
#include "file_names.h"
#include "file_utils.h"
#include "install_support/paths.h"
#include "parameters.h"
#include "platform/codepage.h"
#include "platform/file_dialog.h"

namespace lattix::dex {
namespace {

using install_support::JoinPath;

// Only the first name is offered. The caller encodes that name in code page 949.
int SaveThroughDialog(const Request &request, const std::string &first_name) {
  const std::optional<std::string> name = platform::Cp949ToUtf8(first_name);
  if (!name || !IsPlainFileName(*name)) return kNoParameters;
  const std::string extension = UpperExtension(*name);
  platform::FileDialogOptions options;
  options.filters = ParseFilterText(SaveFilterText(extension));
  options.default_extension = extension;
  options.initial_name = *name;
  options.confirm_overwrite = true;
  const std::optional<std::string> target = platform::ShowSaveDialog(options);
  if (!target) return kSaveCancelled;
  const std::optional<std::string> content = ReadWholeFile(JoinPath(request.ddir, *name));
  if (!content) return kSaveWriteFailed;
  return WriteWholeFile(*target, *content) == 0 ? kDone : kSaveWriteFailed;
}

// All or nothing: after a failed copy the whole batch goes, targets and sources alike, so the
// caller never finds a partial set in either folder.
int SaveIntoFolder(const Request &request, const std::vector<std::string> &names) {
  if (!CreateFolderChain(request.tdir)) return kTargetFolderFailed;
  for (const std::string &name : names) {
    const std::optional<std::string> content = ReadWholeFile(JoinPath(request.ddir, name));
    if (!content || WriteWholeFile(JoinPath(request.tdir, name), *content) != 0) {
      for (const std::string &done : names) {
        DeleteOneFile(JoinPath(request.tdir, done));
        DeleteOneFile(JoinPath(request.ddir, done));
      }
      return kCopyFailed;
    }
  }
  return kDone;
}

}  // namespace

int RunSaveFile(const Request &request) {
  if (request.fi.empty()) return kNoFileList;
  // Without a working folder the sources would be read, and on failure deleted, at the root.
  if (request.ddir.empty()) return kNoParameters;
  const std::optional<std::vector<std::string>> names = DecodeFileList(request.fi);
  if (!names) return kNoParameters;
  if (request.tdir.empty()) return SaveThroughDialog(request, names->front());
  return SaveIntoFolder(request, *names);
}

}  // namespace lattix::dex
