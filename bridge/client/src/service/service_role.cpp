#include "service/service_role.h"

#include <memory>
#include <string_view>

#include "channel/channel_registry.h"
#include "channel/pipe_names.h"
#include "channel/pipe_server.h"
#include "localserver/endpoint.h"
#include "localserver/server_identity.h"
#include "platform/instance_lock.h"
#include "platform/stop_signal.h"

namespace lattix {

namespace {

// One service per user session (per network namespace on POSIX).
constexpr std::string_view kInstanceLockName = "_Norvane_LattixService_";

}  // namespace

int RunServiceRole(const std::string &program_path) {
  const auto instance = platform::InstanceLock::Acquire(kInstanceLockName);
  if (!instance) return 0;  // another instance runs

  // Taken over before any thread starts, so a stop request always runs the stop sequence.
  platform::StopSignal stop_signal;

  // Declared before the endpoint: threads of page links that outlived their close bound use
  // it until the endpoint is destroyed.
  ChannelRegistry registry(program_path);
  std::unique_ptr<Endpoint> endpoint = StartEndpoint(registry, LoadServerIdentity());
  if (!endpoint) return 0;  // no port of the range could be opened

  auto manager = std::make_unique<PipeServer>(std::string(kManagerPipeName), true);
  manager->Start(&ChannelRegistry::OnManagerMessage, &registry);  // the service runs without it too

  stop_signal.Wait();

  // The stop sequence, in order: the manager pipe (an end-module request in progress finishes
  // first), the network thread, every page connection with its tab-close notice, every module
  // host.
  manager->Stop();
  manager.reset();
  endpoint->Stop();
  registry.ShutdownChannels();
  endpoint.reset();
  return 0;
}

}  // namespace lattix
