#include "file_utils.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "parameters.h"
#include "platform/known_folders.h"

namespace lattix::dex {
namespace fs = std::filesystem;

namespace {

// UTF-8 in, the system's own path form out (UTF-16 on Windows, the same bytes on POSIX).
std::optional<fs::path> PathFromUtf8(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool IsFolder(const fs::path &path) {
  std::error_code ignored;
  return fs::is_directory(fs::symlink_status(path, ignored));
}

// Every folder below folder, each one's subfolders before itself, folder last.
void CollectFolders(const fs::path &folder, std::vector<fs::path> &out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsFolder(it->path())) CollectFolders(it->path(), out);
  }
  out.push_back(folder);
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += platform::kPathSeparator;
  path += name;
  return path;
}

std::string ReadWholeFile(const std::string &path) {
  const std::optional<fs::path> file = PathFromUtf8(path);
  if (!file) return {};
  std::ifstream in(*file, std::ios::binary);
  std::string content;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    content.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return content;
}

int WriteWholeFile(const std::string &path, std::string_view content) {
  const std::optional<fs::path> file = PathFromUtf8(path);
  if (!file) return -1;
  // Truncating on open: a longer old content must not survive behind the new one.
  std::ofstream out(*file, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return out ? 0 : -1;
}

bool CreateFolderChain(const std::string &path) {
  const std::string separator(1, platform::kPathSeparator);
  const std::vector<std::string> parts = Split(path, separator);
  std::string prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string &part = parts[i];
    if (part.empty()) {
      if (i == 0 && parts.size() > 1) {
        prefix = separator;  // the root
        continue;
      }
      const bool trailing = i > 0 && i + 1 == parts.size() && (i == 1 || !parts[i - 1].empty());
      if (trailing) break;
      return false;
    }
    if (!prefix.empty() && prefix != separator) prefix += separator;
    prefix += part;
    const std::optional<fs::path> folder = PathFromUtf8(prefix);
    if (!folder) return false;
    std::error_code ec;
    if (fs::exists(*folder, ec)) continue;
    fs::create_directory(*folder, ec);
    if (ec && ec != std::errc::file_exists) return false;
  }
  return true;
}

void DeleteFolderTree(const std::string &path) {
  const std::optional<fs::path> top = PathFromUtf8(path);
  std::error_code ignored;
  if (!top || !fs::is_directory(*top, ignored)) return;  // a file named as the tree stays
  std::vector<fs::path> folders;
  CollectFolders(*top, folders);
  for (const fs::path &folder : folders) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!IsFolder(it->path())) files.push_back(it->path());
    }
    for (const fs::path &file : files) fs::remove(file, ec);
    fs::remove(folder, ec);
  }
}

void DeleteOneFile(const std::string &path) {
  const std::optional<fs::path> file = PathFromUtf8(path);
  if (!file || IsFolder(*file)) return;
  std::error_code ignored;
  fs::remove(*file, ignored);
}

}  // namespace lattix::dex
