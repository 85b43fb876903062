// The user a process runs as, by SID (Windows implementation files only).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace lattix::platform {

// A SID copied out of the token that held it.
class UserSid {
 public:
  // The user of our own process (its primary token, never a thread's impersonation).
  static std::optional<UserSid> OfCurrentProcess();
  // The user of process pid; nothing when it cannot be opened or has gone.
  static std::optional<UserSid> OfProcess(DWORD pid);

  PSID get() const { return const_cast<BYTE *>(bytes_.data()); }
  bool operator==(const UserSid &other) const;
  // "S-1-5-21-...".
  std::string Text() const;

 private:
  static std::optional<UserSid> OfToken(HANDLE token);
  std::vector<BYTE> bytes_;
};

// True when process pid runs as the same user as we do.
bool ProcessIsCurrentUser(DWORD pid);

}  // namespace lattix::platform
