// The service's side of its module hosts: one host process per module key, started on first
// use with the two pipes of its key listening before it starts, restarted when it has ended,
// ended on request; and the page sinks that route replies and callback messages back to their
// page connection by connection id.
//
// Locks: the manager lock, then the module lock (module map), then a pipe server's own locks;
// the sink-map lock is taken on its own, and a sink's lock after it has been released. A pipe
// handler takes only the sink-map lock and a sink lock, never the module lock, so stopping or
// destroying a pipe server under the module lock cannot wait on one of its handlers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "channel/module_router.h"
#include "platform/process.h"

namespace lattix {

class ChannelRegistry : public ModuleRouter {
 public:
  // How long a started module host has to connect to its request pipe.
  static constexpr std::chrono::seconds kHostConnectLimit{10};
  // How long a module host has to end after its stop message before it is terminated.
  static constexpr std::chrono::milliseconds kHostEndLimit{3000};

  // program_path: the program started, with "-c/" and the module key, as module host.
  explicit ChannelRegistry(std::string program_path);
  // ShutdownChannels.
  ~ChannelRegistry() override;
  ChannelRegistry(const ChannelRegistry &) = delete;
  ChannelRegistry &operator=(const ChannelRegistry &) = delete;

  bool GetOrStartChannel(const std::string &module_key) override;
  void RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                        PageHandler handler) override;
  void RemovePageSink(std::uint32_t connection_id, const std::string &module_key) override;
  // A host that has not connected within kHostConnectLimit is ended and the text dropped.
  std::size_t SendToModule(std::uint32_t connection_id, const std::string &module_key,
                           std::string_view text, std::stop_token stop) override;

  // Sends the host of the key its stop message and waits up to kHostEndLimit for it to end
  // (its pipes are still read meanwhile), terminates it if it has not, then stops its pipes.
  // False when the key has no host.
  bool EndModule(const std::string &module_key);

  // Every host gets its stop message and is waited for (all together up to kHostEndLimit,
  // then terminated); every sink goes. No host starts afterwards.
  void ShutdownChannels();

  // The manager pipe's handler (context: the registry): "-e/<module key>" ends that host.
  static void OnManagerMessage(void *context, const char *body, std::uint32_t size);

 private:
  struct ModuleChannel;
  struct PageSink;

  static void OnRequestPipeMessage(void *context, const char *body, std::uint32_t size);
  static void OnCallbackPipeMessage(void *context, const char *body, std::uint32_t size);
  void RouteToPage(const char *body, std::uint32_t size);

  std::shared_ptr<ModuleChannel> FindOrStartLocked(const std::string &module_key);  // module lock held
  // After the stop message (told: it went out): the wait for the host until deadline (then it
  // is terminated), and the pipes stopped.
  static void EndHost(ModuleChannel &channel, bool told, std::chrono::steady_clock::time_point deadline);
  void EndIfStillCurrent(const std::string &module_key, const std::shared_ptr<ModuleChannel> &channel);

  const std::string program_path_;

  std::mutex manager_mutex_;  // one end-module request at a time
  std::mutex modules_mutex_;
  bool shut_down_ = false;
  std::map<std::string, std::shared_ptr<ModuleChannel>> modules_;

  std::mutex sinks_mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<PageSink>> sinks_;
};

// Starts the module host of the key: the program with the one argument "-c/" + module key, as
// an argument vector (no command line to split, so no quoting). Invalid when it cannot start.
platform::ChildProcess StartModuleHost(const std::string &program_path, std::string_view module_key);

}  // namespace lattix
