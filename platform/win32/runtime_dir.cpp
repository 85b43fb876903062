/*
 * Picks the runtime folder, creates it when absent and returns its path once it passes the checks.
 * A non-empty LATTIX_RUNTIME_DIR wins; otherwise the path is built under LOCALAPPDATA. New or
 * found, the folder must be a directory, no reparse point, and owned by the current user.
 */
#include "platform/runtime_dir.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "owner_only_security.h"
#include "user_sid.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

std::wstring Environment(const wchar_t *name) {
  // Without a buffer the call counts the terminating null, so "abc" gives 4; the second call
  // returns 3, the length kept.
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // A value that grew between the two calls reports a size beyond the buffer and is treated as
  // unset.
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return value;
}

bool OwnedByCurrentUser(const std::wstring &dir) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::optional<UserSid> user = UserSid::OfCurrentProcess();
  const bool same = user && owner != nullptr && EqualSid(owner, user->get());
  // The owner SID points into this descriptor, so it is freed only after EqualSid has run.
  LocalFree(descriptor);
  return same;
}

}  // namespace

Expected<std::string> RuntimeDir() {
  std::wstring dir = Environment(L"LATTIX_RUNTIME_DIR");
  if (dir.empty()) {
    const std::wstring local = Environment(L"LOCALAPPDATA");
    if (local.empty()) return Error{ERROR_ENVVAR_NOT_FOUND, "no local application data folder"};
    dir = local + L"\\Lattix";
    // CreateDirectoryW makes one level at a time, so the parent comes first. Its result can be
    // ignored: a parent still absent makes the creation of run fail below.
    CreateDirectoryW(dir.c_str(), nullptr);
    dir += L"\\run";
  }
  std::optional<std::string> text = win32::StrictNarrow(dir);
  if (!text) return Error{ERROR_INVALID_NAME, "runtime dir is not valid text"};
  // Created private; a folder found in place is checked instead.
  const auto security = win32::OwnerOnlySecurity::ForCurrentUser(FILE_ALL_ACCESS);
  if (!security) return Error{static_cast<int>(GetLastError()), "cannot read this process's user"};
  if (!CreateDirectoryW(dir.c_str(), security->attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error{static_cast<int>(GetLastError()), "cannot create the runtime dir " + *text};
  }
  // A junction or link planted in a shared folder must not redirect what is kept here.
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Error{static_cast<int>(GetLastError()), "cannot inspect " + *text};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !OwnedByCurrentUser(dir)) {
    return Error{ERROR_ACCESS_DENIED, *text + " is not a directory of this user"};
  }
  return *text;
}

}  // namespace lattix::platform
