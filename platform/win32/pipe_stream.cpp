#include "platform/pipe_stream.h"

#include <windows.h>

#include <boost/asio/post.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <optional>
#include <utility>

#include "system_error.h"

namespace lattix::platform {

namespace net = boost::asio;

Expected<void> SendEndOfStream(PipeStream &stream) {
  if (!stream.is_open()) return Error{ERROR_INVALID_HANDLE, "the pipe is not open"};
  // The stop message is a write of no bytes, which the stream itself skips. It goes through
  // the loop like any write, so it never waits for the client and follows what went before.
  net::windows::overlapped_ptr operation(stream.get_executor(), [](boost::system::error_code, std::size_t) {});
  if (!WriteFile(stream.native_handle(), "", 0, nullptr, operation.get())) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      operation.complete(boost::system::error_code(static_cast<int>(code), net::error::get_system_category()), 0);
      return win32::SystemError("cannot end the pipe's stream", code);
    }
  }
  operation.release();
  return {};
}

// Shared with the pending wait, which may complete after the listener has gone.
struct AsyncPipeListener::State {
  State(net::any_io_executor executor, PipeListener listener)
      : executor(std::move(executor)), listener(std::move(listener)) {}

  // The loop waits on the listener's connect event through a duplicate of it: the wait closes
  // what it waits on, and the event stays the listener's.
  void WaitForClient(AcceptHandler handler, std::shared_ptr<State> self) {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), listener.NativeHandle(), GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return net::post(executor, [handler = std::move(handler), executor = executor] { handler(PipeStream(executor)); });
    }
    watch.emplace(executor, duplicate);
    watch->async_wait([self = std::move(self), handler = std::move(handler)](boost::system::error_code ec) mutable {
      self->OnSignalled(ec, std::move(handler), self);
    });
  }

  void OnSignalled(boost::system::error_code ec, AcceptHandler handler, std::shared_ptr<State> self) {
    Unwatch();
    if (ec || closed) return handler(PipeStream(executor));
    Expected<PipeConnection> client = listener.TryAccept();
    if (!client) {
      // Another user's client turned away, or it left again: go on waiting.
      if (listener.IsListening()) return WaitForClient(std::move(handler), std::move(self));
      return handler(PipeStream(executor));
    }
    const HANDLE handle = client->Release();
    PipeStream stream(executor);
    boost::system::error_code assign_error;
    stream.assign(handle, assign_error);
    if (assign_error) CloseHandle(handle);
    handler(std::move(stream));
  }

  void Unwatch() {
    if (!watch) return;
    boost::system::error_code ignored;
    watch->close(ignored);
    watch.reset();
  }

  net::any_io_executor executor;
  PipeListener listener;
  std::optional<net::windows::object_handle> watch;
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
