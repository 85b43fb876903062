// The module hosts as a page connection sees them: start a host for a module key, send it
// requests, and receive its replies and callback messages by connection id. Every call, and
// every call into a sink, runs on the network thread; nothing here blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lattix {

// Where the replies and callback messages of one page connection go.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void OnModuleText(std::string_view text) = 0;
};

enum class SendResult {
  kQueued,     // on its way to the host, in order behind the page's earlier texts
  kDropped,    // not sent: no host could be started, or the connection has no sink
  kOverLimit,  // not sent: the page already has kQueuedBytesPerPage waiting for its host
};

class ModuleRouter {
 public:
  virtual ~ModuleRouter() = default;

  // Makes sure the module host of the key runs (starting or restarting it, or once a host of
  // the key that is ending has ended); false when it cannot be started.
  virtual bool GetOrStartChannel(const std::string &module_key) = 0;

  // Routes the connection's replies and callback messages to sink. A connection keeps the
  // module key it registered first; a second registration under another key changes nothing.
  virtual void RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                                std::weak_ptr<PageSink> sink) = 0;

  // Removes the connection's sink if it is registered under module_key.
  virtual void RemovePageSink(std::uint32_t connection_id, const std::string &module_key) = 0;

  // Queues text for the module host of the key (starting or restarting the host, as above),
  // for a connection that has a sink. It is written once the host has connected.
  virtual SendResult SendToModule(std::uint32_t connection_id, const std::string &module_key,
                                  std::string_view text) = 0;

  // The page has closed: its texts not yet written are dropped and the notice goes last, so it
  // is the last text the host gets from this connection; then the sink goes.
  virtual void SendTabCloseNotice(std::uint32_t connection_id, const std::string &module_key,
                                  std::string_view notice) = 0;
};

}  // namespace lattix
