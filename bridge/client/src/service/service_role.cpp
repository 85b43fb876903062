#include "service/service_role.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string_view>

#include "channel/channel_registry.h"
#include "channel/pipe_names.h"
#include "channel/pipe_server.h"
#include "installation/program_names.h"
#include "localserver/endpoint.h"
#include "localserver/network_thread.h"
#include "identity/server_identity.h"
#include "platform/error.h"
#include "platform/instance_lock.h"
#include "platform/runtime_dir.h"
#include "platform/stop_signal.h"

namespace lattix {

namespace {

// One service per user (per user and runtime dir on POSIX).
using installation::kInstanceLockName;
// The stop sequence's own bound: hosts get ModuleChannel::kHostEndLimit to end, a terminated
// one as long again; then whatever is left is ended by force.
constexpr auto kStopLimit = 2 * ModuleChannel::kHostEndLimit + std::chrono::milliseconds(500);
// After the stop sequence, how long closing connections may take to finish on the loop.
constexpr auto kLoopEndLimit = std::chrono::milliseconds(500);

}  // namespace

int RunServiceRole(const std::string &program_path) {
  const auto instance = platform::InstanceLock::Acquire(kInstanceLockName);
  if (!instance) {
    // Another instance runs: nothing to say. A lock that cannot be made at all (POSIX: the
    // runtime dir is refused, made first by another user say) is said, or the service would
    // just not be there.
    if (instance.error().kind != platform::ErrorKind::kBusy) {
      const platform::Expected<std::string> runtime_dir = platform::RuntimeDir();
      std::cout << "The instance lock cannot be taken"
                << (runtime_dir ? std::string() : ": " + runtime_dir.error().what) << std::endl;
    }
    return 0;
  }

  // Taken over before any thread starts, so a stop request always runs the stop sequence.
  // Without it no stop could reach the service, which then stops at once.
  platform::Expected<platform::StopSignal> stop_signal = platform::StopSignal::Install();

  // The loop outlives everything that runs on it.
  NetworkThread network;
  ChannelRegistry registry(network.executor(), program_path);
  std::unique_ptr<Endpoint> endpoint = StartEndpoint(network.executor(), registry, identity::LoadServerIdentity());
  if (!endpoint) return 0;  // no port of the range could be opened

  PipeServer manager(network.executor(), std::string(kManagerPipeName), true, kMaxManagerMessage);
  // The service runs without it too.
  manager.Start({[&registry](std::string_view body) { registry.OnManagerMessage(body); }, {}, {}});

  network.Start();
  if (stop_signal) stop_signal->Wait();

  // The stop sequence, in order, on the network thread: the manager pipe, the listener, every
  // page connection with its tab-close notice, every module host (each gets what is queued for
  // it, then its stop message, and is ended by one deadline).
  std::promise<void> hosts_ended;
  boost::asio::post(network.executor(), [&] {
    manager.Stop();
    endpoint->Stop();
    registry.ShutdownChannels([&hosts_ended] { hosts_ended.set_value(); });
  });
  hosts_ended.get_future().wait_for(kStopLimit);
  network.Finish(kLoopEndLimit);
  return 0;
}

}  // namespace lattix
