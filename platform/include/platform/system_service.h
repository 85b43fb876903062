// System services (the Windows service control manager; systemd on POSIX).
//
// POSIX: a service name maps to the systemd unit named by the service name in lower case with
// blanks as "-" and ".service" appended ("Lattix Live Checker" is lattix-live-checker.service).
// Every call runs `systemctl` - the program named by $LATTIX_SYSTEMCTL when set - with a time
// limit; without systemd, or without the unit, the service does not exist. Unit files are
// looked for in $LATTIX_SYSTEMD_UNIT_DIR, else /etc/systemd/system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expected.h"

namespace lattix::platform {

enum class ServiceState { kStopped, kStartPending, kStopPending, kRunning, kOther };

struct ServiceStatus {
  ServiceState state = ServiceState::kOther;
  // How long the service expects its pending change to take. systemd gives no hint: POSIX
  // reports kServiceWaitHintMs, so that waiting loops look again at that pace.
  std::uint32_t wait_hint_ms = 0;
};

inline constexpr std::uint32_t kServiceWaitHintMs = 500;

// True when the service is known to the system (Windows: OpenService succeeds).
bool ServiceExists(const std::string &service_name);

// The service's current state; a failure when it cannot be queried.
Expected<ServiceStatus> QueryServiceState(const std::string &service_name);

// Asks the service to stop without waiting for it (ControlService with SERVICE_CONTROL_STOP)
// and returns the state it reports then; a failure when the request failed.
Expected<ServiceStatus> SendServiceStop(const std::string &service_name);

// Removes the service from the system whether or not it has stopped (DeleteService).
// POSIX: `systemctl disable`, the unit file is removed from the unit folder, and systemd reloads.
// Fails with kNotFound when the service did not exist, with kFailed when it could not be removed.
Expected<void> RemoveService(const std::string &service_name);

}  // namespace lattix::platform
