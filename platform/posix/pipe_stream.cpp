#include "platform/pipe_stream.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <optional>
#include <utility>

namespace lattix::platform {

namespace net = boost::asio;

Expected<void> SendEndOfStream(PipeStream &stream) {
  boost::system::error_code ec;
  stream.shutdown(PipeStream::shutdown_send, ec);
  if (ec) return Error{ec.value(), "cannot end the pipe's stream: " + ec.message()};
  return {};
}

// Shared with the pending wait, which may complete after the listener has gone.
struct AsyncPipeListener::State {
  State(net::any_io_executor executor, PipeListener listener)
      : executor(std::move(executor)), listener(std::move(listener)) {}

  void WaitForClient(AcceptHandler handler, std::shared_ptr<State> self) {
    // The loop watches the listener's own handle; the listener keeps it and closes it when it
    // stops listening, so the watch always lets go of it first (Unwatch).
    watch.emplace(executor, listener.NativeHandle());
    watch->async_wait(net::posix::descriptor_base::wait_read,
                      [self = std::move(self), handler = std::move(handler)](boost::system::error_code ec) mutable {
                        self->OnReadable(ec, std::move(handler), self);
                      });
  }

  void OnReadable(boost::system::error_code ec, AcceptHandler handler, std::shared_ptr<State> self) {
    if (ec || closed) {
      Unwatch();
      return handler(PipeStream(executor));
    }
    Unwatch();
    Expected<PipeConnection> client = listener.TryAccept();
    if (!client) {
      // Another user's client turned away, or it left again: go on waiting.
      if (listener.IsListening()) return WaitForClient(std::move(handler), std::move(self));
      return handler(PipeStream(executor));
    }
    PipeStream stream(executor);
    boost::system::error_code assign_error;
    stream.assign(net::local::stream_protocol(), client->Release(), assign_error);
    handler(std::move(stream));
  }

  void Unwatch() {
    if (!watch) return;
    watch->release();
    watch.reset();
  }

  net::any_io_executor executor;
  PipeListener listener;
  std::optional<net::posix::stream_descriptor> watch;
  bool accepted_once = false;
  bool closed = false;
};

Expected<std::unique_ptr<AsyncPipeListener>> AsyncPipeListener::Listen(
    net::any_io_executor executor, std::string_view name) {
  Expected<PipeListener> listener = PipeListener::Listen(name);
  if (!listener) return listener.error();
  return std::unique_ptr<AsyncPipeListener>(
      new AsyncPipeListener(std::make_shared<State>(std::move(executor), std::move(*listener))));
}

AsyncPipeListener::AsyncPipeListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

AsyncPipeListener::~AsyncPipeListener() { Close(); }

void AsyncPipeListener::AsyncAccept(AcceptHandler handler) {
  State &s = *state_;
  if (s.closed || (s.accepted_once && !s.listener.ListenAgain())) {
    net::post(s.executor, [handler = std::move(handler), executor = s.executor] { handler(PipeStream(executor)); });
    return;
  }
  s.accepted_once = true;
  s.WaitForClient(std::move(handler), state_);
}

void AsyncPipeListener::Close() {
  if (!state_ || state_->closed) return;
  state_->closed = true;
  // The pending wait ends with operation_aborted; the name goes now.
  state_->Unwatch();
  state_->listener = PipeListener();
}

}  // namespace lattix::platform
