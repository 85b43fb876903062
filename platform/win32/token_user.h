// The user of the own process token, for access lists that name it.
#pragma once

#include <windows.h>

#include <vector>

namespace lattix::platform::win32 {

// The TOKEN_USER record of the process token (its SID points into it); empty when it cannot be
// read.
std::vector<unsigned char> ProcessTokenUser();

inline PSID UserSid(std::vector<unsigned char> &token_user) {
  return reinterpret_cast<TOKEN_USER *>(token_user.data())->User.Sid;
}

}  // namespace lattix::platform::win32
