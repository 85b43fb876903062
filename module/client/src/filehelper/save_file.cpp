#include "save_file.h"

#include <optional>
#include <string>
#include <vector>

#include "dialog_filters.h"
#include "exit_codes.h"
#include "failed_batch.h"
#include "file_names.h"
#include "file_utils.h"
#include "install_support/paths.h"
#include "parameters.h"
#include "platform/codepage.h"
#include "platform/file_dialog.h"
#include "platform/regular_file.h"
#include "work_folder.h"

namespace lattix::dex {
namespace {

using install_support::JoinPath;
using platform::ErrorKind;

// How the copy ended: nothing when the target holds the source's bytes.
std::optional<ErrorKind> Outcome(const platform::Expected<void> &copied) {
  if (copied) return std::nullopt;
  return copied.error().kind;
}

bool IsSuccess(std::optional<ErrorKind> copied) {
  // A source that cannot be opened counts as an empty file.
  return !copied || copied == ErrorKind::kSourceNotOpened || copied == ErrorKind::kSameFile;
}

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
  const std::optional<ErrorKind> copied =
      Outcome(CopyWholeFile(JoinPath(request.ddir, *name), *target));
  return IsSuccess(copied) ? kDone : kSaveWriteFailed;
}

// After a failed copy the batch goes, as far as the helper owns it (RemoveFailedBatch), so the
// caller finds no partial set.
int SaveIntoFolder(const Request &request, const std::vector<std::string> &names) {
  if (!CreateFolderChain(request.tdir)) return kTargetFolderFailed;
  FailedBatch batch{names, {}, {}};
  for (const std::string &name : names) {
    const std::optional<ErrorKind> copied =
        Outcome(CopyWholeFile(JoinPath(request.ddir, name), JoinPath(request.tdir, name)));
    if (!copied || copied == ErrorKind::kSourceNotOpened ||
        copied == ErrorKind::kTargetWriteFailed) {
      batch.written.push_back(name);
    }
    // Never read: refused, or it could not be opened. Such a source is not the helper's to delete.
    if (copied == ErrorKind::kNotRegularFile || copied == ErrorKind::kSourceNotOpened) {
      batch.unread_sources.push_back(name);
    }
    if (IsSuccess(copied)) continue;
    RemoveFailedBatch(request, batch, WorkFolderPath());
    return kCopyFailed;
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
