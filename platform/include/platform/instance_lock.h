// One instance per user: a named lock held for the life of its owner, that no other user can
// take first (the named mutex on Windows, which admits only its user; on POSIX a write lock on
// the file "<name>.lock" in the user's 0700 runtime dir). The system releases it when the process
// dies, so a crashed service never blocks the next start, and programs the owner starts do not
// inherit it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/expected.h"

namespace lattix::platform {

class InstanceLock {
 public:
  // Takes the lock called name for this user. Fails with kBusy when another process holds it,
  // with kFailed when it cannot be made (POSIX: no usable runtime dir, or anything but a regular
  // file of this user in the lock file's place).
  static Expected<InstanceLock> Acquire(std::string_view name);
  // Whether some process of this user holds the lock called name, found without taking it: a
  // lock taken even briefly would keep its real owner from starting at that moment. POSIX asks
  // for the file's conflicting lock (F_OFD_GETLK; no file: not held); Windows opens the mutex by
  // name.
  static bool IsHeld(std::string_view name);

  ~InstanceLock();
  InstanceLock(InstanceLock &&other) noexcept;
  InstanceLock &operator=(InstanceLock &&other) noexcept;
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

 private:
  explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
  void Release();
  std::intptr_t handle_ = -1;
};

}  // namespace lattix::platform
