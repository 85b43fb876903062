/*
 * Builds security attributes in a chain: they point to a descriptor, which points to an access
 * list granting the current user the requested access. If any step fails, the caller gets null
 * instead of partly built attributes.
 */
#include "owner_only_security.h"

#include "user_sid.h"

namespace lattix::platform::win32 {

std::unique_ptr<OwnerOnlySecurity> OwnerOnlySecurity::ForCurrentUser(DWORD access) {
  // Built on the heap because the members point at one another: moving the object would leave
  // those pointers stale.
  std::unique_ptr<OwnerOnlySecurity> security(new OwnerOnlySecurity());
  security->user_ = UserSid::OfCurrentProcess();
  if (!security->user_) return nullptr;
  const PSID user = security->user_->get();

  // ACCESS_ALLOWED_ACE already counts the SID's first DWORD, hence the subtraction: a 28-byte SID
  // gives 8 + 12 - 4 + 28 = 44.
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
