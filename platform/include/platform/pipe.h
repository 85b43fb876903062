// Message pipes between the service and its helpers.
//
// A pipe is known by a name; POSIX keeps it as the Unix stream socket "lattix_<name>" in the
// runtime dir (Windows: \\.\pipe\lattix_<name>). Every message is one frame: a 4-byte
// little-endian length N, then N bytes, written whole so that concurrent writers never
// interleave. The stop message is a half-close: the reader sees the end of the stream.
//
// A server listens for one client at a time: while it serves one, a further client finds the
// pipe busy (kBusy); a missing pipe is reported as such (kNotFound).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace lattix::platform {

// A frame is its body's length, 4 bytes little-endian, then the body.
inline constexpr std::size_t kFrameHeaderSize = 4;

inline std::array<unsigned char, kFrameHeaderSize> FrameHeader(std::uint32_t body_size) {
  return {static_cast<unsigned char>(body_size), static_cast<unsigned char>(body_size >> 8),
          static_cast<unsigned char>(body_size >> 16), static_cast<unsigned char>(body_size >> 24)};
}

// A pipe end as the system knows it, for handing over to an event loop.
#ifdef _WIN32
using NativePipeHandle = void *;
inline const NativePipeHandle kNoNativePipe = nullptr;
#else
using NativePipeHandle = int;
inline constexpr NativePipeHandle kNoNativePipe = -1;
#endif

// One connected end of a pipe. Move-only; the destructor closes it; one default-made or moved
// from is not open. Reading is for one thread; writes may come from any thread and are
// serialised by the connection's write lock.
class PipeConnection {
 public:
  PipeConnection();
  ~PipeConnection();
  PipeConnection(PipeConnection &&other) noexcept;
  PipeConnection &operator=(PipeConnection &&other) noexcept;
  PipeConnection(const PipeConnection &) = delete;
  PipeConnection &operator=(const PipeConnection &) = delete;

  // Connects to the pipe as a client. While the pipe is busy, tries again until busy_wait has
  // passed (zero: no wait), then fails with kBusy; a pipe that does not exist fails with
  // kNotFound at once. The server must run as the same user.
  static Expected<PipeConnection> Connect(std::string_view name,
                                          std::chrono::milliseconds busy_wait);

  bool IsOpen() const;

  // Reads until size bytes have arrived, the peer has closed its side, or an error: the count
  // read. As on a stream, a short count is the end, whatever ended it.
  std::size_t ReadFull(void *buffer, std::size_t size);
  // One read of whatever has arrived, up to size bytes, waiting for at least one: 0 at the end
  // of the stream or on failure.
  std::size_t ReadSome(void *buffer, std::size_t size);

  // One frame whose body is head followed by tail, written whole under the write lock. A failure
  // when the frame could not be written completely (peer gone, stream shut down, too large).
  Expected<void> WriteFrame(std::string_view head, std::string_view tail = {});
  // Raw bytes written whole under the write lock (for callers that build frames themselves).
  Expected<void> WriteAll(std::string_view bytes);

  // The stop message: the peer reads the end of the stream; reading here goes on.
  Expected<void> CloseWrite();
  // Ends both directions at once, from any thread: a read blocked on another thread returns and
  // later writes fail. The connection stays valid until destroyed.
  void Shutdown();

  // Gives the connection up to its caller (an event loop), which closes it from then on.
  NativePipeHandle Release();

 private:
  struct State;
  std::unique_ptr<State> state_;
  explicit PipeConnection(std::unique_ptr<State> state);
  friend class PipeListener;
};

// The server end of a pipe: the name it owns and, while it waits for a client, the listening
// socket. Move-only; the destructor removes the pipe name; one default-made or moved from owns
// nothing.
class PipeListener {
 public:
  PipeListener();
  ~PipeListener();
  PipeListener(PipeListener &&other) noexcept;
  PipeListener &operator=(PipeListener &&other) noexcept;
  PipeListener(const PipeListener &) = delete;
  PipeListener &operator=(const PipeListener &) = delete;

  // Creates the pipe and listens. A pipe left behind by a process that ended is replaced; a pipe
  // some server still answers on is not (kBusy).
  static Expected<PipeListener> Listen(std::string_view name);

  bool IsListening() const;

  // Waits for one client, then stops listening: further clients find the pipe busy until
  // ListenAgain. A failure when Interrupt was called, the listener is closed, or accept failed.
  // Clients of another user are turned away unseen.
  Expected<PipeConnection> Accept();

  // The same without waiting: the client that is waiting. A failure when none is waiting
  // (kNotFound), it was turned away, or accept failed; the listener then listens anew, under a
  // new NativeHandle. For event loops that wait on NativeHandle.
  Expected<PipeConnection> TryAccept();

  // The listening handle, readable while a client waits; kNoNativePipe when not listening. It
  // stays the listener's: a loop that watches it lets go of it before TryAccept.
  NativePipeHandle NativeHandle() const;

  // Listens again on the same name after a client has been accepted.
  Expected<void> ListenAgain();

  // Wakes an Accept blocked on another thread and makes every later Accept return at once.
  void Interrupt();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lattix::platform
