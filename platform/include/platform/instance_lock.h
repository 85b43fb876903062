// One instance per user: a named lock held for the life of its owner (the named mutex on
// Windows; on POSIX an abstract Unix socket whose name carries the uid, per user and network
// namespace, which the kernel releases when the process dies, so a crashed service never blocks
// the next start).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lattix::platform {

class InstanceLock {
 public:
  // Takes the lock called name for this user; nothing when another process holds it (or it
  // cannot be made).
  static std::optional<InstanceLock> Acquire(std::string_view name);
  // Whether some process of this user holds the lock called name, found without taking it: a
  // lock taken even briefly would keep its real owner from starting at that moment. POSIX looks
  // for the bound name in /proc/net/unix; Windows opens the mutex by name.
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
