// An open registry key, closed by its owner.
#pragma once

#include <windows.h>

#include <utility>

namespace lattix::platform::win32 {

// Owns at most one HKEY, null meaning none: a move hands the key over and leaves the source null,
// so Reset, which the destructor also runs, skips it there.
class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { Reset(); }
  RegistryKey(RegistryKey &&other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegistryKey &operator=(RegistryKey &&other) noexcept {
    // Without this test a self-move would close the key and end up holding null.
    if (this != &other) {
      Reset();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  void Reset() {
    if (key_ != nullptr) ::RegCloseKey(std::exchange(key_, nullptr));
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace lattix::platform::win32
