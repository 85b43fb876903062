/*
 * Reads the process token's user record in two calls, one for its size and one for its bytes; a
 * failure gives an empty vector.
 */
#include "token_user.h"

#include "owned_handle.h"

namespace lattix::platform::win32 {

std::vector<unsigned char> ProcessTokenUser() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  OwnedHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // The sizing call is expected to fail, so the size is tested instead.
  if (size == 0) return {};
  std::vector<unsigned char> record(size);
  if (!::GetTokenInformation(token.get(), TokenUser, record.data(), size, &size)) return {};
  return record;
}

}  // namespace lattix::platform::win32
