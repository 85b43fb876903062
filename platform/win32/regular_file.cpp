#include "platform/regular_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "owned_handle.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

using win32::OwnedHandle;

// Reads and writes go in pieces a DWORD can count.
constexpr std::size_t kMaxPiece = 1u << 30;
constexpr std::size_t kCopyPiece = 64 * 1024;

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

// Opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), a link keeps this mark.
bool IsReparsePoint(const OwnedHandle &file) {
  FILE_BASIC_INFO info{};
  return !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info) ||
         (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opening a pipe or a device never waits: a busy pipe fails at once, and nothing is read from or
// written to what is not a regular file.
OwnedHandle Open(const std::wstring &path, DWORD access, DWORD disposition,
                 DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return OwnedHandle(::CreateFileW(path.c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, flags, nullptr));
}

struct Source {
  FileReadStatus status = FileReadStatus::kCannotOpen;
  OwnedHandle file;
  std::uint64_t size = 0;  // what it held when opened
};

Source OpenSource(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return {};
  OwnedHandle file = Open(*path, GENERIC_READ, OPEN_EXISTING);
  switch (KindOf(file)) {
    case Kind::kRegularFile:
      break;
    case Kind::kOther:
      return {FileReadStatus::kNotRegularFile, {}, 0};
    case Kind::kNone:
    case Kind::kFolder:
      return {};
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return {};
  return {FileReadStatus::kRead, std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

// Opened, or nothing when the path names anything but a regular file. Not cut yet: the caller
// decides once it knows what it opened.
OwnedHandle OpenTarget(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return OwnedHandle();
  OwnedHandle file = Open(*path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  return KindOf(file) == Kind::kRegularFile ? std::move(file) : OwnedHandle();
}

bool IsSameFile(const OwnedHandle &one, const OwnedHandle &other) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return ::GetFileInformationByHandle(one.get(), &first) &&
         ::GetFileInformationByHandle(other.get(), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The bytes read, fewer than wanted when the end came early (the file shrank) or a read failed.
std::size_t ReadSome(const OwnedHandle &file, char *into, std::size_t wanted) {
  std::size_t done = 0;
  while (done < wanted) {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min(wanted - done, kMaxPiece));
    if (!::ReadFile(file.get(), into + done, piece, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool WriteAll(const OwnedHandle &file, std::string_view content) {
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

}  // namespace

FileContent ReadRegularFile(const std::string &utf8_path) {
  Source source = OpenSource(utf8_path);
  if (source.status != FileReadStatus::kRead) return {source.status, {}};
  std::string bytes(static_cast<std::size_t>(source.size), '\0');
  bytes.resize(ReadSome(source.file, bytes.data(), bytes.size()));
  return {FileReadStatus::kRead, std::move(bytes)};
}

bool WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  const OwnedHandle file = OpenTarget(utf8_path);
  return file && ::SetEndOfFile(file.get()) && WriteAll(file, content);
}

FileCopyStatus CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target) {
  const Source source = OpenSource(utf8_source);
  if (source.status == FileReadStatus::kNotRegularFile) return FileCopyStatus::kSourceRefused;
  const OwnedHandle target = OpenTarget(utf8_target);
  if (!target) return FileCopyStatus::kTargetNotOpened;
  // Cutting the target would empty the source when both are one file (a link, the same folder).
  if (source.file && IsSameFile(source.file, target)) return FileCopyStatus::kSameFile;
  if (!::SetEndOfFile(target.get())) return FileCopyStatus::kTargetNotOpened;
  if (source.status == FileReadStatus::kCannotOpen) return FileCopyStatus::kSourceNotOpened;

  std::vector<char> piece(kCopyPiece);
  for (std::uint64_t left = source.size; left > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::size_t got = ReadSome(source.file, piece.data(), wanted);
    if (!WriteAll(target, std::string_view(piece.data(), got))) {
      return FileCopyStatus::kTargetWriteFailed;
    }
    if (got < wanted) break;  // the end came early, or a read failed
    left -= got;
  }
  return FileCopyStatus::kCopied;
}

bool DeleteRegularFile(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return false;
  // Opened as itself (a link is not followed) and removed through that handle, so what is
  // removed is what was looked at. Without backup semantics no folder opens.
  OwnedHandle file = Open(*path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (KindOf(file) != Kind::kRegularFile || IsReparsePoint(file)) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

}  // namespace lattix::platform
