/*
 * Gives the helper's operations their file and folder actions. Copies and writes are handed to the
 * platform's regular-file functions, while folder chains and single deletions use std::filesystem
 * on the native path that FileSystemPath makes from the UTF-8 text.
 */
#include "file_utils.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "parameters.h"
#include "platform/file_system_path.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"

namespace lattix::dex {
namespace fs = std::filesystem;

namespace {

using platform::FileSystemPath;

// Looks at the link itself, so a link to a folder is no folder here, and DeleteOneFile removes
// that link without touching what it points to.
bool IsFolder(const fs::path &path) {
  std::error_code ignored;
  return fs::is_directory(fs::symlink_status(path, ignored));
}

}  // namespace

platform::Expected<void> CopyWholeFile(const std::string &source, const std::string &target) {
  return platform::CopyRegularFile(source, target);
}

int WriteWholeFile(const std::string &path, std::string_view content) {
  return platform::WriteRegularFile(path, content) ? 0 : -1;
}

bool CreateFolderChain(const std::string &path) {
  const std::string separator(1, platform::kPathSeparator);
  const std::vector<std::string> parts = Split(path, separator);
  std::string prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string &part = parts[i];
    // With "/" as separator, "/a/b/" splits into "", "a", "b", "". The first empty part sets the
    // prefix to the root, "/a" and "/a/b" are created if missing, and the last empty part ends the
    // loop.
    if (part.empty()) {
      if (i == 0 && parts.size() > 1) {
        prefix = separator;  // the root
        continue;
      }
      // i == 1 lets the root alone pass: "/" gives two empty parts, so the last one follows an
      // empty one. An empty path has a single part, is not trailing and fails.
      const bool trailing = i > 0 && i + 1 == parts.size() && (i == 1 || !parts[i - 1].empty());
      if (trailing) break;
      return false;
    }
    if (!prefix.empty() && prefix != separator) prefix += separator;
    prefix += part;
    const std::optional<fs::path> folder = FileSystemPath(prefix);
    if (!folder) return false;
    std::error_code ec;
    if (fs::exists(*folder, ec)) continue;
    fs::create_directory(*folder, ec);
    if (ec && ec != std::errc::file_exists) return false;
  }
  return true;
}

void DeleteOneFile(const std::string &path) {
  const std::optional<fs::path> file = FileSystemPath(path);
  if (!file || IsFolder(*file)) return;
  std::error_code ignored;
  fs::remove(*file, ignored);
}

}  // namespace lattix::dex
