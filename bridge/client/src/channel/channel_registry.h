// The service's side of its module hosts, on the network thread: one host process per module
// key, started on first use, started again when it has gone, ended on request; and the page
// sinks that route replies and callback messages back to their page connection by connection
// id. Nothing here blocks: the thread that runs it also runs every page connection.
//
// A key never has two hosts at once: while one is on its way out, texts for the key wait here
// and the next host starts once it has ended (until then it may also hold the pipe names).
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "channel/module_channel.h"
#include "channel/module_router.h"

namespace lattix {

// The longest end-module frame the manager pipe takes.
inline constexpr std::uint32_t kMaxManagerMessage = 260;

class ChannelRegistry : public ModuleRouter {
 public:
  // program_path: the program started, with "-c/" and the module key, as module host.
  ChannelRegistry(boost::asio::any_io_executor executor, std::string program_path);
  ~ChannelRegistry() override;
  ChannelRegistry(const ChannelRegistry &) = delete;
  ChannelRegistry &operator=(const ChannelRegistry &) = delete;

  bool GetOrStartChannel(const std::string &module_key) override;
  void RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                        std::weak_ptr<PageSink> sink) override;
  void RemovePageSink(std::uint32_t connection_id, const std::string &module_key) override;
  SendResult SendToModule(std::uint32_t connection_id, const std::string &module_key,
                          std::string_view text) override;
  void SendTabCloseNotice(std::uint32_t connection_id, const std::string &module_key,
                          std::string_view notice) override;

  // Sends the host of the key its stop message at once and ends it within
  // ModuleChannel::kHostEndLimit (terminated if need be); its pipes are read until then. Texts
  // for the key meanwhile wait, and start a new host once it has ended. False when the key has
  // no host.
  bool EndModule(const std::string &module_key);

  // Every host gets what is queued for it, then its stop message, and is ended by one deadline
  // (ModuleChannel::kHostEndLimit from now, then terminated); every sink goes; no host starts
  // afterwards. done runs once nothing of any host is left.
  void ShutdownChannels(std::function<void()> done);

  // The manager pipe's handler: "-e/<module key>" ends that host.
  void OnManagerMessage(std::string_view body);

 private:
  struct Sink {
    std::string module_key;
    std::weak_ptr<PageSink> sink;
  };

  std::shared_ptr<ModuleChannel> FindOrStart(const std::string &module_key);
  std::shared_ptr<ModuleChannel> StartChannel(const std::string &module_key, WaitingTexts waiting);
  // The texts waiting for the key's next host, when a host of the key is still ending.
  WaitingTexts *WaitingForNextHost(const std::string &module_key);
  bool HasEndingHost(const std::string &module_key) const;
  void OnRequestPipeMessage(std::string_view body);
  void OnCallbackPipeMessage(std::string_view body);
  void RouteToPage(std::string_view body);
  void OnChannelGone(const std::shared_ptr<ModuleChannel> &channel);
  void OnChannelEnded(const std::shared_ptr<ModuleChannel> &channel);
  void Retire(std::shared_ptr<ModuleChannel> channel);
  void CheckShutdownDone();

  const boost::asio::any_io_executor executor_;
  const std::string program_path_;
  bool shut_down_ = false;
  std::function<void()> shutdown_done_;
  std::map<std::string, std::shared_ptr<ModuleChannel>> modules_;
  std::set<std::shared_ptr<ModuleChannel>> ending_;  // hosts on their way out
  std::map<std::string, WaitingTexts> next_host_texts_;  // by key, while its host is ending
  std::unordered_map<std::uint32_t, Sink> sinks_;
};

}  // namespace lattix
