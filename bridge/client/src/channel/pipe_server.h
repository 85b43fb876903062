// The service's end of one named pipe, on the network thread: it listens for its client, reads
// the client's frames (one read takes every frame the stream holds) and hands each body to a
// handler, and writes to the client without blocking anything.
//
// Module pipes serve one client; once that client has gone the pipe stays closed until it is
// started again. The manager pipe listens again after each client. While a client is served a
// further client finds the pipe busy. Every call and every handler runs on the executor's
// thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

// Results of PipeServer::Start.
inline constexpr int kPipeStartOk = 0;
inline constexpr int kPipeCannotCreate = 1001;   // the pipe cannot be created (name, folder, in use)
inline constexpr int kPipeCannotWait = 1999;     // reserved: waiting needs no thread here
inline constexpr int kPipeConnectFailed = 1002;  // reserved: listening is part of creating on POSIX

// The largest frame body the service takes from a module host; larger frames are read, thrown
// away, and the next frame is read.
inline constexpr std::uint32_t kMaxFrameBody = 1048576;

class PipeServer {
 public:
  struct Handlers {
    std::function<void(std::string_view body)> frame;  // one frame's body, valid during the call
    std::function<void()> connected;                    // a client is connected
    std::function<void()> gone;                         // the client went (end of stream or error)
  };
  using WriteDone = std::function<void(bool written)>;

  // name: the pipe's name ("manager", a module key, a module key + "_callback"); frames whose
  // body is over max_body are skipped.
  PipeServer(boost::asio::any_io_executor executor, std::string name, bool listen_again, std::uint32_t max_body);
  // Stop.
  ~PipeServer();
  PipeServer(const PipeServer &) = delete;
  PipeServer &operator=(const PipeServer &) = delete;

  // Creates the pipe and starts listening. kPipeStartOk or kPipeCannotCreate. A started server is
  // stopped first; a stopped one can be started again.
  int Start(Handlers handlers);

  // Ends listening and the client's connection and removes the pipe. No handler is called after
  // Stop; a write in progress reports failure.
  void Stop();

  bool IsConnected() const;

  // Writes the bytes (whole frames) to the client; done(true) once all went out. One write at a
  // time: the caller waits for done before the next. The buffers must stay valid until done.
  void AsyncWrite(std::vector<boost::asio::const_buffer> buffers, WriteDone done);

  // The stop message: the client reads the end of the stream after what was already written,
  // while its frames still arrive here. It never waits for the client. False without a client.
  bool SendStop();

  const std::string &name() const { return name_; }

 private:
  struct Run;

  const boost::asio::any_io_executor executor_;
  const std::string name_;
  const bool listen_again_;
  const std::uint32_t max_body_;
  std::shared_ptr<Run> run_;
};

}  // namespace lattix
