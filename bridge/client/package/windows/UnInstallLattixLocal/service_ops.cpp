#include "service_ops.h"

#include <algorithm>
#include <thread>

namespace lattix::local_uninstall {
namespace {

using platform::ServiceState;
using platform::ServiceStatus;
using std::chrono::milliseconds;

// A stop under way is looked at every tenth of its wait hint, but not more often than every
// second nor less often than every ten seconds.
milliseconds PendingStopPause(const ServiceStatus &status) {
  return std::clamp(milliseconds(status.wait_hint_ms / 10), milliseconds(1000),
                    milliseconds(10000));
}

bool Stopped(const std::optional<ServiceStatus> &status) {
  return !status || status->state == ServiceState::kStopped;
}

void WaitAndStop(const ServiceManager &manager, const std::string &name, milliseconds start) {
  auto over_budget = [&] { return manager.now() - start > kServiceStopBudget; };
  std::optional<ServiceStatus> status = manager.query(name);
  if (Stopped(status)) return;
  while (status->state == ServiceState::kStopPending) {
    manager.sleep(PendingStopPause(*status));
    status = manager.query(name);
    if (Stopped(status) || over_budget()) return;
  }
  status = manager.stop(name);
  if (Stopped(status)) return;
  for (;;) {
    manager.sleep(milliseconds(status->wait_hint_ms));
    status = manager.query(name);
    if (Stopped(status) || over_budget()) return;
  }
}

}  // namespace

ServiceManager SystemServiceManager() {
  // The platform's failures carry reasons that the stop loop does not tell apart.
  const auto status_or_nothing = [](platform::Expected<ServiceStatus> status) {
    return status ? std::optional<ServiceStatus>(*status) : std::nullopt;
  };
  return {
      platform::ServiceExists,
      [=](const std::string &name) { return status_or_nothing(platform::QueryServiceState(name)); },
      [=](const std::string &name) { return status_or_nothing(platform::SendServiceStop(name)); },
      [](const std::string &name) { return platform::RemoveService(name).has_value(); },
      [] {
        return std::chrono::duration_cast<milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
      },
      [](milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

bool StopAndDeleteService(const ServiceManager &manager, const std::string &service_name) {
  const milliseconds start = manager.now();
  const bool existed = manager.exists(service_name);
  if (existed) WaitAndStop(manager, service_name, start);
  // Marked for deletion whether or not it stopped.
  const bool removed = manager.remove(service_name);
  return !existed || removed;
}

}  // namespace lattix::local_uninstall
