// The service's end of one named pipe: it listens for its client, reads the client's frames on a
// thread of its own and hands each frame's body to a handler.
//
// Module pipes serve one client; once that client has gone the pipe stays closed until it is
// started again. The manager pipe listens again after each client. While a client is served a
// further client finds the pipe busy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

// Results of PipeServer::Start.
inline constexpr int kPipeStartOk = 0;
inline constexpr int kPipeCannotCreate = 1001;   // the pipe cannot be created (name, folder, in use)
inline constexpr int kPipeCannotWait = 1999;     // no reader thread could be started
inline constexpr int kPipeConnectFailed = 1002;  // reserved: listening is part of creating on POSIX

// Frames whose body is larger are read, thrown away, and the next frame is read.
inline constexpr std::uint32_t kMaxFrameBody = 1048576;

class PipeServer {
 public:
  // Called on the server's reader thread with one frame's body; body[size] is a 0 byte, so a
  // text body can be read as a C string. The body is valid during the call only. A handler must
  // not throw.
  using Handler = void (*)(void *context, const char *body, std::uint32_t size);

  // name: the pipe's name ("manager", a module key, a module key + "_callback").
  PipeServer(std::string name, bool listen_again);
  // Stops, then waits for a handler call still in progress: destroy a server where no lock is
  // held that its handler takes (move it out of the guarded structure first).
  ~PipeServer();
  PipeServer(const PipeServer &) = delete;
  PipeServer &operator=(const PipeServer &) = delete;

  // Creates the pipe and starts listening. kPipeStartOk, kPipeCannotCreate or kPipeCannotWait.
  // A started server is stopped first; a stopped one can be started again.
  int Start(Handler handler, void *context);

  // Ends listening and any read in progress (the client sees the end of the stream) and removes
  // the pipe. Returns 0. No handler call starts after Stop has returned. Stop does not wait for
  // a handler call already in progress, so it may be called while holding a lock that the
  // handler takes; that call finishes later, and a handler that must not act after a stop
  // checks, under its own lock, whether its server is still wanted.
  int Stop();

  // True from the moment a client is connected until it goes or the server stops. Read without
  // any lock.
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }

  // Waits until a client is connected, the deadline passes or a stop is requested; true when
  // connected. Woken by the connection itself, so a starting module host costs no polling delay.
  bool WaitConnected(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

  const std::string &name() const { return name_; }

  // Writes one frame to the connected client, whole even against other writers: the connection
  // id (4 bytes, little-endian) and the text. Returns the bytes written (length field included),
  // 0 when there is no client or the write failed.
  std::size_t WriteFrame(std::uint32_t connection_id, std::string_view text);
  // The same for a body given whole.
  std::size_t WriteFrame(std::string_view body);

  // The stop message: the client reads the end of the stream, while its frames still arrive.
  // False when no client is connected.
  bool SendStop();

 private:
  struct Run;

  static void ReadLoop(PipeServer *server, Run *run);
  static void ReadFrames(Run &run);
  int StopLocked();
  void SetConnected(bool connected);
  void JoinEndedRuns();
  std::shared_ptr<Run> CurrentRun() const;

  const std::string name_;
  const bool listen_again_;
  std::atomic<bool> connected_{false};
  std::mutex connected_mutex_;  // pairs connected_ changes with the waits on them
  std::condition_variable_any connected_signal_;

  std::mutex control_mutex_;       // Start and Stop, one at a time
  mutable std::mutex run_mutex_;   // guards run_ for the writers
  std::shared_ptr<Run> run_;
  // Runs stopped while their handler was still in a call; joined once that call returns.
  std::vector<std::shared_ptr<Run>> retired_;
};

}  // namespace lattix
