/*
 * Builds security attributes whose DACL grants the current process's user full access. The
 * descriptor points into acl_ and the attributes point at the descriptor, so the object must
 * outlive their use. valid_ is set last, so any early return makes attributes() give null.
 */
#include "pipe_security.h"

#include "user_sid.h"

namespace lattix::platform {

OwnUserOnlySecurity::OwnUserOnlySecurity() {
  const std::optional<UserSid> user = UserSid::OfCurrentProcess();
  if (!user) return;
  sid_.resize(GetLengthSid(user->get()));
  if (!CopySid(static_cast<DWORD>(sid_.size()), sid_.data(), user->get())) return;
  // One allow entry for the user; with a DACL present, everyone else is denied.
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid_.size());
  // ACCESS_ALLOWED_ACE already counts the SID's first DWORD: a 28-byte SID needs 8 + 12 - 4 + 28 =
  // 44 bytes.
  acl_.resize(acl_size);
  auto *acl = reinterpret_cast<ACL *>(acl_.data());
  if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid_.data()) ||
      !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  valid_ = true;
}

}  // namespace lattix::platform
