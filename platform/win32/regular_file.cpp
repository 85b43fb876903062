#include "platform/regular_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "owned_handle.h"
#include "system_error.h"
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

Error NoFileNamed() { return Error{ERROR_INVALID_NAME, "a path that is not UTF-8 names no file"}; }

// The last call's failure about the file at path.
Error FileError(const std::string &what, const std::string &utf8_path) {
  return win32::LastSystemError(what + " " + utf8_path);
}

Error NotRegularFile(const std::string &utf8_path, ErrorKind kind = ErrorKind::kNotRegularFile) {
  return Error{ERROR_INVALID_FUNCTION, utf8_path + " is not a regular file", kind};
}

// Error's kind in place of its own.
Error As(ErrorKind kind, Error error) {
  error.kind = kind;
  return error;
}

// The failure of opening utf8_path as a regular file, given what was opened.
Error NotOpened(Kind kind, const std::string &utf8_path, ErrorKind other_kind) {
  switch (kind) {
    case Kind::kFolder:
      return Error{ERROR_ACCESS_DENIED, utf8_path + " is a folder"};
    case Kind::kOther:
      return NotRegularFile(utf8_path, other_kind);
    case Kind::kNone:
    case Kind::kRegularFile:
      break;
  }
  return FileError("cannot open", utf8_path);
}

struct Source {
  OwnedHandle file;
  std::uint64_t size = 0;  // what it held when opened
};

Expected<Source> OpenSource(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return NoFileNamed();
  OwnedHandle file = Open(*path, GENERIC_READ, OPEN_EXISTING);
  const Kind kind = KindOf(file);
  if (kind != Kind::kRegularFile) return NotOpened(kind, utf8_path, ErrorKind::kNotRegularFile);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return FileError("cannot read the size of", utf8_path);
  if (size.QuadPart < 0) return Error{ERROR_INVALID_DATA, utf8_path + " has no size"};
  return Source{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

// Opened when the path names a regular file (or nothing, which is created). Not cut yet: the
// caller decides once it knows what it opened.
Expected<OwnedHandle> OpenTarget(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return NoFileNamed();
  OwnedHandle file = Open(*path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  const Kind kind = KindOf(file);
  if (kind != Kind::kRegularFile) return NotOpened(kind, utf8_path, ErrorKind::kFailed);
  return file;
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

Expected<void> WriteAll(const OwnedHandle &file, std::string_view content,
                        const std::string &utf8_path) {
  while (!content.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(content.size(), kMaxPiece));
    if (!::WriteFile(file.get(), content.data(), piece, &written, nullptr)) {
      return FileError("cannot write", utf8_path);
    }
    if (written == 0)
      return Error{ERROR_WRITE_FAULT, "cannot write " + utf8_path + ": it takes nothing more"};
    content.remove_prefix(written);
  }
  return {};
}

}  // namespace

Expected<std::string> ReadRegularFile(const std::string &utf8_path) {
  Expected<Source> source = OpenSource(utf8_path);
  if (!source) return source.error();
  std::string bytes(static_cast<std::size_t>(source->size), '\0');
  bytes.resize(ReadSome(source->file, bytes.data(), bytes.size()));
  return bytes;
}

Expected<void> WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  const Expected<OwnedHandle> file = OpenTarget(utf8_path);
  if (!file) return file.error();
  if (!::SetEndOfFile(file->get())) return FileError("cannot empty", utf8_path);
  return WriteAll(*file, content, utf8_path);
}

Expected<void> CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target) {
  const Expected<Source> source = OpenSource(utf8_source);
  if (!source && source.error().kind == ErrorKind::kNotRegularFile) return source.error();
  const Expected<OwnedHandle> target = OpenTarget(utf8_target);
  if (!target) return As(ErrorKind::kTargetNotOpened, target.error());
  // Cutting the target would empty the source when both are one file (a link, the same folder).
  if (source && IsSameFile(source->file, *target)) {
    return Error{ERROR_INVALID_PARAMETER, utf8_source + " and " + utf8_target + " are one file",
                 ErrorKind::kSameFile};
  }
  if (!::SetEndOfFile(target->get())) {
    return As(ErrorKind::kTargetNotOpened, FileError("cannot empty", utf8_target));
  }
  if (!source) return As(ErrorKind::kSourceNotOpened, source.error());

  std::vector<char> piece(kCopyPiece);
  for (std::uint64_t left = source->size; left > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::size_t got = ReadSome(source->file, piece.data(), wanted);
    if (Expected<void> written =
            WriteAll(*target, std::string_view(piece.data(), got), utf8_target);
        !written) {
      return As(ErrorKind::kTargetWriteFailed, written.error());
    }
    if (got < wanted) break;  // the end came early, or a read failed
    left -= got;
  }
  return {};
}

Expected<void> DeleteRegularFile(const std::string &utf8_path) {
  const std::optional<std::wstring> path = win32::StrictWiden(utf8_path);
  if (!path) return NoFileNamed();
  // Opened as itself (a link is not followed) and removed through that handle, so what is
  // removed is what was looked at. Without backup semantics no folder opens.
  OwnedHandle file = Open(*path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  const Kind kind = KindOf(file);
  if (kind != Kind::kRegularFile) return NotOpened(kind, utf8_path, ErrorKind::kFailed);
  if (IsReparsePoint(file)) return NotRegularFile(utf8_path, ErrorKind::kFailed);
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return FileError("cannot remove", utf8_path);
  }
  return {};
}

}  // namespace lattix::platform
