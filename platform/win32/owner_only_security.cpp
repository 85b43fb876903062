#include "owner_only_security.h"

#include "owned_handle.h"

namespace lattix::platform::win32 {
namespace {

// The TOKEN_USER record of the process token; empty when it cannot be read.
std::vector<unsigned char> ProcessTokenUser() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  OwnedHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> record(size);
  if (!::GetTokenInformation(token.get(), TokenUser, record.data(), size, &size)) return {};
  return record;
}

}  // namespace

std::unique_ptr<OwnerOnlySecurity> OwnerOnlySecurity::ForCurrentUser(DWORD access) {
  std::unique_ptr<OwnerOnlySecurity> security(new OwnerOnlySecurity());
  security->token_user_ = ProcessTokenUser();
  if (security->token_user_.empty()) return nullptr;
  PSID user = reinterpret_cast<TOKEN_USER *>(security->token_user_.data())->User.Sid;

  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
  security->acl_.resize(acl_size);
  auto *acl = reinterpret_cast<ACL *>(security->acl_.data());
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, access, user) ||
      !::InitializeSecurityDescriptor(&security->descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&security->descriptor_, TRUE, acl, FALSE) ||
      // Protected: the folder's inheritable entries would widen it again.
      !::SetSecurityDescriptorControl(&security->descriptor_, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
    return nullptr;
  }
  security->attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
  security->attributes_.lpSecurityDescriptor = &security->descriptor_;
  security->attributes_.bInheritHandle = FALSE;
  return security;
}

}  // namespace lattix::platform::win32
