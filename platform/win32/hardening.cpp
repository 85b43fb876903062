#include "platform/hardening.h"

#include <windows.h>
#include <aclapi.h>

#include <array>
#include <vector>

#include "user_sid.h"

namespace lattix::platform {
namespace {

using Sid = std::array<unsigned char, SECURITY_MAX_SID_SIZE>;

// What a process of the same user may still do with ours: see that it runs, read its name and end
// it. Reading or writing its memory, starting threads in it or copying its handles is left to the
// system and to administrators (the elevated uninstallers list our modules and end us).
constexpr DWORD kUserAccess = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, Sid *sid) {
  DWORD size = static_cast<DWORD>(sid->size());
  return ::CreateWellKnownSid(type, nullptr, sid->data(), &size) != FALSE;
}

struct Entry {
  PSID sid;
  DWORD access;
};

// Replaces the DACL of the own process object. OWNER RIGHTS takes the owner's implicit right to
// rewrite the DACL, so a process of the same user cannot simply grant itself access again.
void RestrictProcessObject() {
  Sid system{};
  Sid administrators{};
  Sid owner_rights{};
  const std::optional<UserSid> user_sid = UserSid::OfCurrentProcess();
  if (!user_sid || !WellKnownSid(WinLocalSystemSid, &system) ||
      !WellKnownSid(WinBuiltinAdministratorsSid, &administrators) ||
      !WellKnownSid(WinCreatorOwnerRightsSid, &owner_rights)) {
    return;
  }
  const PSID user = user_sid->get();
  const std::array<Entry, 4> entries = {{{system.data(), PROCESS_ALL_ACCESS},
                                         {administrators.data(), PROCESS_ALL_ACCESS},
                                         {user, kUserAccess},
                                         {owner_rights.data(), kUserAccess}}};
  DWORD size = sizeof(ACL);
  for (const Entry &entry : entries) {
    size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(entry.sid);
  }
  std::vector<unsigned char> buffer(size);
  auto *acl = reinterpret_cast<ACL *>(buffer.data());
  if (!::InitializeAcl(acl, size, ACL_REVISION)) return;
  for (const Entry &entry : entries) {
    if (!::AddAccessAllowedAce(acl, ACL_REVISION, entry.access, entry.sid)) return;
  }
  ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, acl, nullptr);
}

}  // namespace

void HardenProcess() {
  RestrictProcessObject();
  // No DLL is looked for in the current folder, where anyone may have put one. The rest of the
  // default search stays (SetDefaultDllDirectories would drop PATH): the module product's
  // application library is loaded with the default rules.
  ::SetDllDirectoryW(L"");
  // A corrupted heap ends the process instead of being used further.
  ::HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
#ifndef _WIN64
  // A 64-bit process always has DEP; a 32-bit one may have it switched off by the system policy.
  ::SetProcessDEPPolicy(PROCESS_DEP_ENABLE);
#endif
}

}  // namespace lattix::platform
