#include "platform/regular_file.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "owned_handle.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

using win32::OwnedHandle;

// Reads and writes go in pieces a DWORD can count.
constexpr std::size_t kMaxPiece = 1u << 30;

enum class Kind { kNone, kRegularFile, kFolder, kOther };

// What the opened handle is, whatever the path named when it was opened.
Kind KindOf(const OwnedHandle &file) {
  if (!file) return Kind::kNone;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Kind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return Kind::kNone;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kFolder
                                                                 : Kind::kRegularFile;
}

// Opening a pipe or a device never waits: a busy pipe fails at once, and nothing is read from or
// written to what is not a regular file.
OwnedHandle Open(const std::wstring &path, DWORD access, DWORD disposition) {
  return OwnedHandle(::CreateFileW(path.c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

FileContent ReadRegularFile(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return {};
  OwnedHandle file = Open(*path, GENERIC_READ, OPEN_EXISTING);
  switch (KindOf(file)) {
    case Kind::kRegularFile:
      break;
    case Kind::kOther:
      return {FileReadStatus::kNotRegularFile, {}};
    case Kind::kNone:
    case Kind::kFolder:
      return {};
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return {};

  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size() - done, kMaxPiece));
    // The end came early (the file shrank), or a read failed.
    if (!::ReadFile(file.get(), bytes.data() + done, piece, &got, nullptr) || got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return {FileReadStatus::kRead, std::move(bytes)};
}

bool WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return false;
  OwnedHandle file = Open(*path, GENERIC_WRITE, OPEN_ALWAYS);
  // Truncated only once it is known to be a regular file.
  if (KindOf(file) != Kind::kRegularFile || !::SetEndOfFile(file.get())) return false;
  while (!content.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(content.size(), kMaxPiece));
    if (!::WriteFile(file.get(), content.data(), piece, &written, nullptr) || written == 0) {
      return false;
    }
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace lattix::platform
