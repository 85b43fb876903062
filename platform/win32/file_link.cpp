#include "platform/file_link.h"

#include <windows.h>

namespace lattix::platform {

namespace {

// The attributes of the entry itself, with the tag of its reparse point (0 when it has none).
struct EntryKind {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD reparse_tag = 0;
};

EntryKind KindOf(const std::filesystem::path &path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  ::FindClose(search);
  const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {found.dwFileAttributes, reparse ? found.dwReserved0 : 0};
}

}  // namespace

bool IsLink(const std::filesystem::path &path) {
  // Links and junctions name another entry; other reparse points (cloud placeholders,
  // deduplicated files) hold their own content and are what they seem.
  const EntryKind kind = KindOf(path);
  return kind.reparse_tag != 0 && IsReparseTagNameSurrogate(kind.reparse_tag);
}

bool RemoveLink(const std::filesystem::path &path) {
  if (!IsLink(path)) return false;
  // A link to a folder (a junction too) is removed as a folder: that removes the link, not
  // the folder it points to.
  if (KindOf(path).attributes & FILE_ATTRIBUTE_DIRECTORY)
    return ::RemoveDirectoryW(path.c_str()) != 0;
  return ::DeleteFileW(path.c_str()) != 0;
}

}  // namespace lattix::platform
