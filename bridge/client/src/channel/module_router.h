// The module hosts as a page connection sees them: start a host for a module key, send it a
// request, and receive its replies and callback messages by connection id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lattix {

class ModuleRouter {
 public:
  // Called on a pipe thread for every reply or callback message of the connection.
  using PageHandler = std::function<void(std::uint32_t connection_id, std::string_view text)>;

  virtual ~ModuleRouter() = default;

  // Makes sure the module host of the key runs (starting or restarting it); false when it
  // cannot be started.
  virtual bool GetOrStartChannel(const std::string &module_key) = 0;

  // Routes the connection's replies and callback messages to handler. A connection keeps the
  // module key it registered first; a second registration under another key changes nothing.
  virtual void RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                                PageHandler handler) = 0;

  // Removes the connection's sink if it is registered under module_key. When this returns,
  // no call of its handler is running or will start.
  virtual void RemovePageSink(std::uint32_t connection_id, const std::string &module_key) = 0;

  // Writes text to the module host of the key for a connection that has a sink. Waits for the
  // host to connect, at most until stop is requested or the host's connect time runs out.
  // Returns the number of bytes written, 0 when nothing was written.
  virtual std::size_t SendToModule(std::uint32_t connection_id, const std::string &module_key,
                                   std::string_view text, std::stop_token stop) = 0;
};

}  // namespace lattix
