#include "platform/file_link.h"

#include <windows.h>

#include "system_error.h"
#include "wide_text.h"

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

Expected<void> RemoveLink(const std::filesystem::path &path) {
  const std::string name = win32::Narrow(path.wstring());
  if (!IsLink(path)) return Error{ERROR_INVALID_PARAMETER, name + " is no link"};
  // A link to a folder (a junction too) is removed as a folder: that removes the link, not
  // the folder it points to.
  const bool removed = (KindOf(path).attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? ::RemoveDirectoryW(path.c_str()) != 0
                           : ::DeleteFileW(path.c_str()) != 0;
  if (!removed) return win32::LastSystemError("cannot remove the link " + name);
  return {};
}

}  // namespace lattix::platform
