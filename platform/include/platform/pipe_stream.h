// Pipes on an event loop (Boost.Asio): the stream type of a connected pipe end, and a listener
// that waits for its client without holding a thread. The names, the one-client rule and the
// same-user check are those of pipe.h.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/local/stream_protocol.hpp>
#endif

#include <functional>
#include <memory>
#include <string_view>

#include "platform/expected.h"
#include "platform/pipe.h"

namespace lattix::platform {

#ifdef _WIN32
using PipeStream = boost::asio::windows::stream_handle;
#else
using PipeStream = boost::asio::local::stream_protocol::socket;
#endif

// The stop message on a connected pipe: the client reads the end of the stream, while what it
// writes still arrives. Bytes already written go first. A failure when it cannot be sent.
Expected<void> SendEndOfStream(PipeStream &stream);

// The server end of a pipe whose client is accepted on an event loop. Only the loop's thread
// may use it.
class AsyncPipeListener {
 public:
  // Called on the loop with the accepted client; a stream that is not open means the listener
  // was closed or cannot accept any more.
  using AcceptHandler = std::function<void(PipeStream client)>;

  // Creates the pipe and listens, failing as PipeListener::Listen does.
  static Expected<std::unique_ptr<AsyncPipeListener>> Listen(boost::asio::any_io_executor executor,
                                                             std::string_view name);
  // Closes the listener and removes the name; a pending accept is called with no client.
  ~AsyncPipeListener();
  AsyncPipeListener(const AsyncPipeListener &) = delete;
  AsyncPipeListener &operator=(const AsyncPipeListener &) = delete;

  // Waits for one client. Once one is accepted the pipe is busy for others until the next
  // AsyncAccept, which listens again under the same name.
  void AsyncAccept(AcceptHandler handler);

  // As the destructor, earlier.
  void Close();

  struct State;

 private:
  explicit AsyncPipeListener(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace lattix::platform
