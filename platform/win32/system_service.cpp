/*
 * Looks up, queries, stops and removes Windows services by name. Each public function opens the
 * service through OpenNamedService with just the access it needs, makes at most one further
 * service call and lets the handles close as it returns. Failures travel through the thread's last
 * error: a failed call leaves its code there and ServiceError turns it into an Error, so no other
 * Win32 call should come between the two.
 */
#include "platform/system_service.h"

#include <windows.h>

#include <utility>

#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// Owns one manager or service handle and closes it once. It can be moved but not copied, so two
// objects never close the same handle.
class ServiceHandle {
 public:
  ServiceHandle() = default;
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() { Reset(); }
  ServiceHandle(ServiceHandle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ServiceHandle &operator=(ServiceHandle &&other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ServiceHandle(const ServiceHandle &) = delete;
  ServiceHandle &operator=(const ServiceHandle &) = delete;

  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void Reset() {
    // An empty handle makes no system call, so destroying or overwriting one leaves the last error
    // as it was.
    if (handle_ != nullptr) ::CloseServiceHandle(std::exchange(handle_, nullptr));
  }

  SC_HANDLE handle_ = nullptr;
};

// Members are destroyed in reverse order, so the order of declaration here is what closes the
// service first.
struct OpenedService {
  ServiceHandle manager;  // closed after the service
  ServiceHandle service;
};

// The service opened with access; the service handle is empty when it cannot be opened, and
// GetLastError tells why.
OpenedService OpenNamedService(const std::string &service_name, DWORD access) {
  const std::optional<std::wstring> name = win32::StrictWiden(service_name);
  if (!name) {
    ::SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  OpenedService opened;
  opened.manager = ServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  // Without a manager no service open is tried, and the code from OpenSCManagerW stays the last
  // error for the caller.
  if (opened.manager) {
    opened.service = ServiceHandle(::OpenServiceW(opened.manager.get(), name->c_str(), access));
  }
  return opened;
}

ServiceState StateOf(DWORD current_state) {
  switch (current_state) {
    case SERVICE_STOPPED:
      return ServiceState::kStopped;
    case SERVICE_START_PENDING:
      return ServiceState::kStartPending;
    case SERVICE_STOP_PENDING:
      return ServiceState::kStopPending;
    case SERVICE_RUNNING:
      return ServiceState::kRunning;
    // Paused services and those about to pause or continue end up here.
    default:
      return ServiceState::kOther;
  }
}

ServiceStatus StatusOf(const SERVICE_STATUS &status) {
  return {StateOf(status.dwCurrentState), status.dwWaitHint};
}

}  // namespace

bool ServiceExists(const std::string &service_name) {
  // Access denied counts only once the manager is open: a refusal by the manager itself says
  // nothing about the service.
  OpenedService opened = OpenNamedService(service_name, SERVICE_QUERY_STATUS);
  // A service we may not look at is still known to the system.
  return opened.service || (opened.manager && ::GetLastError() == ERROR_ACCESS_DENIED);
}

// The failure of the last call about the service.
Error ServiceError(const std::string &what, const std::string &service_name) {
  // Read before the strings below are built, since allocating may change the last error.
  const DWORD code = ::GetLastError();
  return win32::SystemError(
      what + " " + service_name, code,
      code == ERROR_SERVICE_DOES_NOT_EXIST ? ErrorKind::kNotFound : ErrorKind::kFailed);
}

Expected<ServiceStatus> QueryServiceState(const std::string &service_name) {
  OpenedService opened = OpenNamedService(service_name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!opened.service || !::QueryServiceStatus(opened.service.get(), &status)) {
    return ServiceError("cannot query the service", service_name);
  }
  return StatusOf(status);
}

Expected<ServiceStatus> SendServiceStop(const std::string &service_name) {
  OpenedService opened = OpenNamedService(service_name, SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  // The status is the one reported when the stop request was taken, so it may still be
  // kStopPending; nothing here waits for kStopped.
  if (!opened.service || !::ControlService(opened.service.get(), SERVICE_CONTROL_STOP, &status)) {
    return ServiceError("cannot stop the service", service_name);
  }
  return StatusOf(status);
}

Expected<void> RemoveService(const std::string &service_name) {
  OpenedService opened = OpenNamedService(service_name, DELETE);
  if (!opened.service) return ServiceError("cannot open the service", service_name);
  // Already marked by an earlier removal: it goes all the same.
  if (!::DeleteService(opened.service.get()) &&
      ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    return ServiceError("cannot remove the service", service_name);
  }
  return {};
}

}  // namespace lattix::platform
