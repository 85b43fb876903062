// Security attributes that let only the current user at a new object: its DACL names that user
// alone and inherits nothing from the folder, as a POSIX mode without group and other bits.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "user_sid.h"

namespace lattix::platform::win32 {

class OwnerOnlySecurity {
 public:
  // Nothing when the user of the process token cannot be had.
  static std::unique_ptr<OwnerOnlySecurity> ForCurrentUser(DWORD access);

  OwnerOnlySecurity(const OwnerOnlySecurity &) = delete;
  OwnerOnlySecurity &operator=(const OwnerOnlySecurity &) = delete;

  // Points into this object: valid while it lives.
  SECURITY_ATTRIBUTES *attributes() { return &attributes_; }

 private:
  OwnerOnlySecurity() = default;

  std::optional<UserSid> user_;  // the access list points into it
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace lattix::platform::win32
