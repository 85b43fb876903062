/*
 * Serves one pipe as a chain of asynchronous steps: Start creates a listener, an accepted client
 * leads to reads, each read hands on the frames it completed, and the end of the stream leads back
 * to accepting when the server listens again. The state of one start lives in a Run that pending
 * operations share. Stopping only marks the Run and closes its ends, so completions and handler
 * returns check the mark before going on.
 */
#include "channel/pipe_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <new>
#include <optional>
#include <utility>

#include "channel/frame_reader.h"
#include "platform/pipe_stream.h"

namespace lattix {

namespace net = boost::asio;

// One period between Start and Stop. Operations in flight hold it, so it outlives a Stop and
// even its server; once stopped it calls no handler.
struct PipeServer::Run : std::enable_shared_from_this<Run> {
  Run(net::any_io_executor executor, bool listen_again, std::uint32_t max_body, Handlers handlers)
      : executor(std::move(executor)), listen_again(listen_again), reader(max_body),
        handlers(std::move(handlers)) {}

  void Accept() {
    listener->AsyncAccept([self = shared_from_this()](platform::PipeStream client) {
      self->OnAccepted(std::move(client));
    });
  }

  void OnAccepted(platform::PipeStream accepted) {
    if (stopped) return;
    if (!accepted.is_open()) {
      listener.reset();  // cannot listen any more: closed until started again
      return;
    }
    // A module pipe serves this one client: its name goes now.
    if (!listen_again) listener.reset();
    client.emplace(std::move(accepted));
    // A client that left in the middle of a frame leaves a half-filled reader; a new one with the
    // same limit begins at a frame boundary.
    reader = FrameReader(reader.max_body());
    if (handlers.connected) handlers.connected();
    if (!stopped) Read();
  }

  void Read() {
    const auto room = reader.Prepare();
    client->async_read_some(net::buffer(room.data(), room.size()),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t count) {
                              self->OnRead(ec, count);
                            });
  }

  void OnRead(boost::system::error_code ec, std::size_t count) {
    // Closing the client in Stop ends the pending read with an error, which must not be reported
    // as gone.
    if (stopped) return;
    if (ec) return OnGone();
    reader.Commit(count);
    while (auto body = reader.Next()) {
      try {
        handlers.frame(*body);
      } catch (const std::bad_alloc &) {
        // No memory to pass this frame on: it is lost, the pipe goes on.
      }
      // The handler may have called Stop, which empties client; Read would then use an empty
      // optional.
      if (stopped) return;
    }
    Read();
  }

  void OnGone() {
    boost::system::error_code ignored;
    client->close(ignored);
    // Emptied before the handler runs, so IsConnected is already false inside gone.
    client.reset();
    if (handlers.gone) handlers.gone();
    if (!stopped && listen_again && listener) Accept();
  }

  void Stop() {
    stopped = true;
    listener.reset();
    if (client) {
      boost::system::error_code ignored;
      client->close(ignored);
      client.reset();
    }
  }

  const net::any_io_executor executor;
  const bool listen_again;
  FrameReader reader;
  Handlers handlers;
  std::unique_ptr<platform::AsyncPipeListener> listener;
  std::optional<platform::PipeStream> client;
  bool stopped = false;
};

PipeServer::PipeServer(net::any_io_executor executor, std::string name, bool listen_again, std::uint32_t max_body)
    : executor_(std::move(executor)), name_(std::move(name)), listen_again_(listen_again), max_body_(max_body) {}

PipeServer::~PipeServer() { Stop(); }

int PipeServer::Start(Handlers handlers) {
  Stop();
  auto run = std::make_shared<Run>(executor_, listen_again_, max_body_, std::move(handlers));
  platform::Expected<std::unique_ptr<platform::AsyncPipeListener>> listener =
      platform::AsyncPipeListener::Listen(executor_, name_);
  if (!listener) return kPipeCannotCreate;
  run->listener = std::move(*listener);
  run->Accept();
  // Kept only once listening works, so a failed Start leaves the server stopped.
  run_ = std::move(run);
  return kPipeStartOk;
}

void PipeServer::Stop() {
  if (!run_) return;
  run_->Stop();
  run_.reset();
}

bool PipeServer::IsConnected() const { return run_ && run_->client.has_value(); }

void PipeServer::AsyncWrite(std::vector<net::const_buffer> buffers, WriteDone done) {
  if (!IsConnected()) {
    // Posted rather than called here, so done does not run before AsyncWrite has returned.
    net::post(executor_, [done = std::move(done)] { done(false); });
    return;
  }
  // The callback holds the Run the write began on: after a Stop, even one followed by a new Start,
  // it reports false although the bytes may have gone out.
  net::async_write(*run_->client, buffers,
                   [run = run_, done = std::move(done)](boost::system::error_code ec, std::size_t) {
                     done(!ec && !run->stopped);
                   });
}

bool PipeServer::SendStop() {
  return IsConnected() && platform::SendEndOfStream(*run_->client).has_value();
}

}  // namespace lattix
