// Stopping and deleting the companion system service.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/system_service.h"

namespace lattix::local_uninstall {

// Both stop waits share this budget, counted from the start of StopAndDeleteService.
inline constexpr std::chrono::milliseconds kServiceStopBudget{30000};

// The service manager as StopAndDeleteService uses it; the system's by default, a scripted one
// in tests.
struct ServiceManager {
  std::function<bool(const std::string &)> exists;
  std::function<std::optional<platform::ServiceStatus>(const std::string &)> query;
  std::function<std::optional<platform::ServiceStatus>(const std::string &)> stop;
  std::function<bool(const std::string &)> remove;
  std::function<std::chrono::milliseconds()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

ServiceManager SystemServiceManager();

// Waits for a stop already under way, asks a running service to stop and waits for it, all
// within kServiceStopBudget; then deletes the service whether or not it stopped. A service that
// does not exist is passed over; one already stopped gets no stop request. True when the
// service is gone: it did not exist or was deleted.
bool StopAndDeleteService(const ServiceManager &manager, const std::string &service_name);

}  // namespace lattix::local_uninstall
