/*
 * Finds the user behind a process and compares users by SID. OfCurrentProcess and OfProcess each
 * open a process token and pass it to OfToken, which copies the SID out; a failed step on the way
 * gives nullopt.
 */
#include "user_sid.h"

#include <sddl.h>

#include "owned_handle.h"

namespace lattix::platform {

std::optional<UserSid> UserSid::OfToken(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The sizing call reports failure even when it works, so only the size tells.
  if (size == 0) return std::nullopt;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return std::nullopt;
  UserSid result;
  // The SID lies inside buffer, which goes away on return, so its bytes are copied into the
  // result.
  result.bytes_.resize(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(result.bytes_.size()), result.bytes_.data(), sid)) return std::nullopt;
  return result;
}

std::optional<UserSid> UserSid::OfCurrentProcess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  win32::OwnedHandle owned(token);
  return OfToken(owned.get());
}

std::optional<UserSid> UserSid::OfProcess(DWORD pid) {
  win32::OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
  win32::OwnedHandle owned(token);
  return OfToken(owned.get());
}

bool UserSid::operator==(const UserSid &other) const { return EqualSid(get(), other.get()) != FALSE; }

std::string UserSid::Text() const {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(get(), &text)) return {};
  std::string result(text);
  // Windows allocated the text, and LocalFree is its matching release.
  LocalFree(text);
  return result;
}

bool ProcessIsCurrentUser(DWORD pid) {
  const std::optional<UserSid> ours = UserSid::OfCurrentProcess();
  const std::optional<UserSid> theirs = UserSid::OfProcess(pid);
  // Two failed lookups do not count as the same user.
  return ours && theirs && *ours == *theirs;
}

}  // namespace lattix::platform
