/*
 * Cleans up after a failed copy into a folder. Targets go by the list of what was written. Sources
 * go only after their folder and the work folder have been resolved to real paths and the first
 * found to lie within the second; when a step of that check fails, the sources stay.
 */
#include "failed_batch.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "install_support/paths.h"
#include "platform/file_link.h"
#include "platform/file_system_path.h"
#include "platform/regular_file.h"

namespace lattix::dex {
namespace {

namespace fs = std::filesystem;
using install_support::JoinPath;

// canonical resolves links and ".." and fails for a path that does not exist, so two results can
// be compared as they stand.
std::optional<fs::path> RealFolder(const std::string &utf8) {
  const std::optional<fs::path> native = platform::FileSystemPath(utf8);
  if (!native) return std::nullopt;
  std::error_code error;
  fs::path real = fs::canonical(*native, error);
  if (error || !fs::is_directory(fs::symlink_status(real, error))) return std::nullopt;
  return real;
}

// For outer /w/dex_tmp, inner /w/dex_tmp2 differs at the last part and is outside, while
// /w/dex_tmp/sub uses up all of outer and is inside. Equal paths count as inside.
bool IsWithin(const fs::path &inner, const fs::path &outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// The real path of ddir when it lies inside the work folder, which must be a folder of its own
// rather than a link a user could point anywhere.
std::optional<std::string> OwnSourceFolder(const std::string &ddir,
                                           const std::string &work_folder) {
  const std::optional<fs::path> work_native = platform::FileSystemPath(work_folder);
  // The link test needs the path as given: RealFolder follows links, so its result would no longer
  // show one.
  if (!work_native || platform::IsLink(*work_native)) return std::nullopt;
  const std::optional<fs::path> work = RealFolder(work_folder);
  const std::optional<fs::path> source = RealFolder(ddir);
  if (!work || !source || !IsWithin(*source, *work)) return std::nullopt;
  const std::u8string text = source->u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

void RemoveFailedBatch(const Request &request, const FailedBatch &batch,
                       const std::string &work_folder) {
  for (const std::string &name : batch.written) {
    platform::DeleteRegularFile(JoinPath(request.tdir, name));
  }
  const std::optional<std::string> sources = OwnSourceFolder(request.ddir, work_folder);
  if (!sources) return;
  // Runs over the whole list, so sources the copy loop never reached go too.
  for (const std::string &name : batch.names) {
    if (std::find(batch.unread_sources.begin(), batch.unread_sources.end(), name) ==
        batch.unread_sources.end()) {
      // Joined to the resolved folder, so the deletion uses the path that was checked and not the
      // text of ddir.
      platform::DeleteRegularFile(JoinPath(*sources, name));
    }
  }
}

}  // namespace lattix::dex
