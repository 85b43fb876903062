#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime_dir.h"

namespace lattix::platform {
namespace {

constexpr auto kBusyRetryInterval = std::chrono::milliseconds(20);

// The socket address of a pipe name. Names come from outside (module keys), so a name that
// could step out of the runtime dir, or would not fit the address, is refused.
Expected<sockaddr_un> PipeAddress(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return Error{EINVAL, "invalid pipe name"};
  }
  Expected<std::string> dir = RuntimeDir();
  if (!dir) return dir.error();
  std::string path = *dir + "/lattix_" + std::string(name);
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    return Error{ENAMETOOLONG, "pipe path too long: " + path};
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Both ends must belong to the same user; the runtime dir keeps others out, this says so.
bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == geteuid();
}

enum class ConnectResult { kConnected, kMissing, kBusy, kFailed };

// One non-blocking attempt: a full backlog reads as busy instead of waiting in the kernel.
ConnectResult TryConnect(const sockaddr_un &address, int *fd_out, int *code) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *code = errno;
    return ConnectResult::kFailed;
  }
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    *code = errno;
    close(fd);
    switch (*code) {
      case ENOENT:
        return ConnectResult::kMissing;
      case ECONNREFUSED:
      case EAGAIN:
      case EINTR:
        return ConnectResult::kBusy;
      default:
        return ConnectResult::kFailed;
    }
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *code = errno;
    close(fd);
    return ConnectResult::kFailed;
  }
  *fd_out = fd;
  return ConnectResult::kConnected;
}

// Writes every byte of the pieces, picking up after partial writes.
Expected<void> SendAll(int fd, iovec *pieces, int count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return Error{code, std::string("cannot write to the pipe: ") + std::strerror(code)};
    }
    auto left = static_cast<std::size_t>(sent);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return {};
}

Error NotOpen() { return Error{EBADF, "the pipe is not open"}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// PipeConnection

struct PipeConnection::State {
  explicit State(int descriptor) : fd(descriptor) {}
  ~State() {
    if (fd >= 0) close(fd);
  }
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  int fd;
  std::mutex write_mutex;  // one frame at a time on the stream
};

PipeConnection::PipeConnection() = default;
PipeConnection::~PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection &&other) noexcept = default;
PipeConnection &PipeConnection::operator=(PipeConnection &&other) noexcept = default;
PipeConnection::PipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

Expected<PipeConnection> PipeConnection::Connect(std::string_view name,
                                                 std::chrono::milliseconds busy_wait) {
  const Expected<sockaddr_un> address = PipeAddress(name);
  if (!address) return address.error();
  const auto deadline = std::chrono::steady_clock::now() + busy_wait;
  for (;;) {
    int fd = -1;
    int code = 0;
    switch (TryConnect(*address, &fd, &code)) {
      case ConnectResult::kConnected:
        if (!PeerIsSameUser(fd)) {
          close(fd);
          return Error{EPERM, "pipe served by another user"};
        }
        return PipeConnection(std::make_unique<State>(fd));
      case ConnectResult::kMissing:
        return Error{code, "no such pipe", ErrorKind::kNotFound};
      case ConnectResult::kFailed:
        return Error{code, "cannot connect to pipe"};
      case ConnectResult::kBusy:
        break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Error{EBUSY, "pipe busy", ErrorKind::kBusy};
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kBusyRetryInterval, deadline - now));
  }
}

bool PipeConnection::IsOpen() const { return state_ != nullptr; }

std::size_t PipeConnection::ReadFull(void *buffer, std::size_t size) {
  if (!state_) return 0;
  auto *bytes = static_cast<char *>(buffer);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = recv(state_->fd, bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

std::size_t PipeConnection::ReadSome(void *buffer, std::size_t size) {
  if (!state_ || size == 0) return 0;
  for (;;) {
    ssize_t n = recv(state_->fd, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

Expected<void> PipeConnection::WriteFrame(std::string_view head, std::string_view tail) {
  if (!state_) return NotOpen();
  const std::size_t body = head.size() + tail.size();
  if (body > std::numeric_limits<std::uint32_t>::max()) return Error{EMSGSIZE, "frame too large"};
  std::array<unsigned char, kFrameHeaderSize> header = FrameHeader(static_cast<std::uint32_t>(body));
  iovec pieces[3] = {{header.data(), header.size()},
                     {const_cast<char *>(head.data()), head.size()},
                     {const_cast<char *>(tail.data()), tail.size()}};
  std::lock_guard lock(state_->write_mutex);
  return SendAll(state_->fd, pieces, 3);
}

Expected<void> PipeConnection::WriteAll(std::string_view bytes) {
  if (!state_) return NotOpen();
  iovec piece{const_cast<char *>(bytes.data()), bytes.size()};
  std::lock_guard lock(state_->write_mutex);
  return SendAll(state_->fd, &piece, 1);
}

Expected<void> PipeConnection::CloseWrite() {
  if (!state_) return NotOpen();
  // Under the write lock, so a frame being written goes out whole before the end of stream.
  std::lock_guard lock(state_->write_mutex);
  if (shutdown(state_->fd, SHUT_WR) != 0) {
    const int code = errno;
    return Error{code, std::string("cannot end the pipe's stream: ") + std::strerror(code)};
  }
  return {};
}

void PipeConnection::Shutdown() {
  // No write lock: a writer blocked on a full stream must be woken too.
  if (state_) (void)shutdown(state_->fd, SHUT_RDWR);
}

NativePipeHandle PipeConnection::Release() {
  if (!state_) return kNoNativePipe;
  const int released = std::exchange(state_->fd, -1);
  state_.reset();
  return released;
}

// ---------------------------------------------------------------------------------------------
// PipeListener

struct PipeListener::State {
  State() = default;
  ~State() {
    CloseListening();
    RemoveName();
    if (wake_fd >= 0) close(wake_fd);
  }
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  void CloseListening() {
    if (listen_fd >= 0) close(std::exchange(listen_fd, -1));
  }

  // Removes the socket file only while it is still the one we bound.
  void RemoveName() {
    struct stat info {};
    if (bound && lstat(address.sun_path, &info) == 0 && info.st_ino == inode &&
        info.st_dev == device) {
      unlink(address.sun_path);
    }
    bound = false;
  }

  Expected<void> Bind() {
    // A name left by a process that ended (nobody answers) is stale and goes; a live one stays.
    int probe = -1;
    int code = 0;
    switch (TryConnect(address, &probe, &code)) {
      case ConnectResult::kConnected:
        close(probe);
        return Error{EADDRINUSE, "pipe already served", ErrorKind::kBusy};
      case ConnectResult::kBusy:
        if (code == EAGAIN) return Error{EADDRINUSE, "pipe already served", ErrorKind::kBusy};
        unlink(address.sun_path);
        break;
      case ConnectResult::kMissing:
      case ConnectResult::kFailed:
        break;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Error{errno, "cannot create socket"};
    struct stat info {};
    // Backlog 0 leaves room for one waiting client; the next ones are told the pipe is busy.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        lstat(address.sun_path, &info) != 0 || listen(fd, 0) != 0) {
      Error failed{errno, std::string("cannot listen on ") + address.sun_path};
      if (info.st_ino != 0) unlink(address.sun_path);
      close(fd);
      return failed;
    }
    listen_fd = fd;
    bound = true;
    inode = info.st_ino;
    device = info.st_dev;
    return {};
  }

  // Listens anew under the same name with no moment in which the name is missing (a client
  // then finds the pipe busy, never gone): the new socket is bound beside the name and moved
  // over it. Falls back to removing and binding when that cannot be done.
  Expected<void> Rebind() {
    static constexpr char kSuffix[] = ".next";
    const std::size_t length = strnlen(address.sun_path, sizeof address.sun_path);
    struct stat current {};
    const bool still_ours = bound && lstat(address.sun_path, &current) == 0 &&
                            current.st_ino == inode && current.st_dev == device;
    sockaddr_un next = address;
    if (still_ours && length + sizeof kSuffix <= sizeof next.sun_path) {
      std::memcpy(next.sun_path + length, kSuffix, sizeof kSuffix);
      unlink(next.sun_path);
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      struct stat info {};
      if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&next), sizeof next) == 0 &&
          lstat(next.sun_path, &info) == 0 && listen(fd, 0) == 0 &&
          rename(next.sun_path, address.sun_path) == 0) {
        listen_fd = fd;
        inode = info.st_ino;
        device = info.st_dev;
        return {};
      }
      unlink(next.sun_path);
      if (fd >= 0) close(fd);
    }
    RemoveName();
    return Bind();
  }

  // One client at a time: the listener first stops taking connections (later clients are refused
  // and find the pipe busy), then takes the one already waiting. Closing the listener after the
  // accept would reset a client that queued in between. With nobody of our user waiting, it
  // listens anew under the same name.
  Expected<PipeConnection> TakeClient() {
    shutdown(listen_fd, SHUT_RD);
    int code = 0;
    bool turned_away = false;
    for (;;) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        code = errno;
        break;
      }
      if (!PeerIsSameUser(fd)) {
        close(fd);
        turned_away = true;
        continue;
      }
      CloseListening();
      return PipeConnection(std::make_unique<PipeConnection::State>(fd));
    }
    CloseListening();
    (void)Rebind();
    if (turned_away) return Error{EPERM, "a client of another user was turned away"};
    if (code == EAGAIN || code == EWOULDBLOCK) {
      return Error{code, "no client is waiting", ErrorKind::kNotFound};
    }
    return Error{code, std::string("cannot accept a client: ") + std::strerror(code)};
  }

  sockaddr_un address{};
  int listen_fd = -1;
  int wake_fd = -1;
  bool bound = false;
  ino_t inode = 0;
  dev_t device = 0;
  std::atomic<bool> interrupted{false};
};

PipeListener::PipeListener() = default;
PipeListener::~PipeListener() = default;
PipeListener::PipeListener(PipeListener &&other) noexcept = default;
PipeListener &PipeListener::operator=(PipeListener &&other) noexcept = default;

Expected<PipeListener> PipeListener::Listen(std::string_view name) {
  auto state = std::make_unique<State>();
  Expected<sockaddr_un> address = PipeAddress(name);
  if (!address) return address.error();
  state->address = *address;
  state->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) return Error{errno, "cannot create wake event"};
  if (Expected<void> bound = state->Bind(); !bound) return bound.error();
  PipeListener listener;
  listener.state_ = std::move(state);
  return listener;
}

bool PipeListener::IsListening() const { return state_ && state_->listen_fd >= 0; }

Expected<PipeConnection> PipeListener::Accept() {
  if (!state_) return Error{EBADF, "the pipe is not listening"};
  State &s = *state_;
  while (s.listen_fd >= 0 && !s.interrupted.load()) {
    pollfd watched[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Error{errno, "cannot wait for a client"};
    }
    if (watched[1].revents != 0 || s.interrupted.load()) break;
    if (watched[0].revents == 0) continue;
    if (Expected<PipeConnection> client = s.TakeClient()) return client;
  }
  if (s.interrupted.load()) return Error{EINTR, "the wait for a client was interrupted"};
  return Error{EBADF, "the pipe is not listening"};
}

Expected<PipeConnection> PipeListener::TryAccept() {
  if (!state_ || state_->listen_fd < 0) return Error{EBADF, "the pipe is not listening"};
  return state_->TakeClient();
}

NativePipeHandle PipeListener::NativeHandle() const {
  return state_ ? state_->listen_fd : kNoNativePipe;
}

Expected<void> PipeListener::ListenAgain() {
  if (!state_) return Error{EBADF, "the pipe has no name to listen on"};
  state_->CloseListening();
  return state_->Rebind();
}

void PipeListener::Interrupt() {
  if (!state_) return;
  state_->interrupted.store(true);
  std::uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
}

}  // namespace lattix::platform
