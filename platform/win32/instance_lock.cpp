#include "platform/instance_lock.h"

#include <windows.h>

#include <string>
#include <utility>

#include "owned_handle.h"
#include "owner_only_security.h"
#include "system_error.h"
#include "user_sid.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// Global: one per user across all of that user's sessions. The SID in the name keeps users
// apart, and the mutex admits only its user, so nobody else can hold it in our place.
Expected<std::wstring> UserMutexName(std::string_view lock_name) {
  if (lock_name.empty() || lock_name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return Error{ERROR_INVALID_NAME, "invalid lock name"};
  }
  const std::optional<UserSid> user = UserSid::OfCurrentProcess();
  if (!user) return win32::LastSystemError("cannot read this process's user");
  std::optional<std::wstring> name = win32::StrictWiden("Global\\" + std::string(lock_name) + "." + user->Text());
  if (!name || name->size() >= MAX_PATH) return Error{ERROR_INVALID_NAME, "invalid lock name"};
  return *name;
}

}  // namespace

Expected<InstanceLock> InstanceLock::Acquire(std::string_view lock_name) {
  const Expected<std::wstring> name = UserMutexName(lock_name);
  if (!name) return name.error();
  const auto security = win32::OwnerOnlySecurity::ForCurrentUser(MUTEX_ALL_ACCESS);
  if (!security) return win32::LastSystemError("cannot read this process's user");
  // Not inheritable: module hosts started by the service must not keep the lock alive.
  HANDLE mutex = CreateMutexW(security->attributes(), TRUE, name->c_str());
  if (mutex == nullptr) {
    // Refused: a mutex of that name exists, which only its holder can have made.
    const DWORD code = GetLastError();
    return win32::SystemError("cannot take the lock " + std::string(lock_name), code,
                              code == ERROR_ACCESS_DENIED ? ErrorKind::kBusy : ErrorKind::kFailed);
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Error{ERROR_ALREADY_EXISTS, "another process holds the lock " + std::string(lock_name),
                 ErrorKind::kBusy};
  }
  return InstanceLock(reinterpret_cast<std::intptr_t>(mutex));
}

bool InstanceLock::IsHeld(std::string_view lock_name) {
  const Expected<std::wstring> name = UserMutexName(lock_name);
  if (!name) return false;
  // The mutex exists exactly as long as its holder keeps its handle; opening it for nothing but
  // its existence never takes it.
  win32::OwnedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name->c_str()));
  return mutex || GetLastError() == ERROR_ACCESS_DENIED;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::InstanceLock(InstanceLock &&other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InstanceLock &InstanceLock::operator=(InstanceLock &&other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void InstanceLock::Release() {
  // The mutex goes with its last handle; ownership held by a thread that ended does not matter.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace lattix::platform
