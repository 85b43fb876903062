// A kernel object handle closed by its owner.
#pragma once

#include <windows.h>

#include <utility>

namespace lattix::platform::win32 {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  // Takes null and INVALID_HANDLE_VALUE alike as "no handle".
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle &operator=(OwnedHandle &&other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle &) = delete;
  OwnedHandle &operator=(const OwnedHandle &) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the handle held and takes the given one (null and INVALID_HANDLE_VALUE: none).
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  // Gives the handle up to the caller, who closes it from then on.
  HANDLE Release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace lattix::platform::win32
