// Security attributes that admit only the current user to a pipe (Windows implementation files
// only).
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

namespace lattix::platform {

class OwnUserOnlySecurity {
 public:
  // Nothing usable (Valid() false) when the user's SID cannot be read.
  OwnUserOnlySecurity();
  OwnUserOnlySecurity(const OwnUserOnlySecurity &) = delete;
  OwnUserOnlySecurity &operator=(const OwnUserOnlySecurity &) = delete;

  bool Valid() const { return valid_; }
  // Not inheritable: child processes must not keep our pipes open.
  SECURITY_ATTRIBUTES *attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

}  // namespace lattix::platform
