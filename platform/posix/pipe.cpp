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

void SetError(Error *error, int code, std::string what) {
  if (error != nullptr) *error = Error{code, std::move(what)};
}

void SetStatus(PipeOpenStatus *status, PipeOpenStatus value) {
  if (status != nullptr) *status = value;
}

// The socket address of a pipe name. Names come from outside (module keys), so a name that
// could step out of the runtime dir, or would not fit the address, is refused.
bool PipeAddress(std::string_view name, sockaddr_un *address, Error *error) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    SetError(error, EINVAL, "invalid pipe name");
    return false;
  }
  std::optional<std::string> dir = RuntimeDir(error);
  if (!dir) return false;
  std::string path = *dir + "/lattix_" + std::string(name);
  std::memset(address, 0, sizeof *address);
  if (path.size() >= sizeof address->sun_path) {
    SetError(error, ENAMETOOLONG, "pipe path too long: " + path);
    return false;
  }
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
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
bool SendAll(int fd, iovec *pieces, int count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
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
  return true;
}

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

PipeConnection PipeConnection::Connect(std::string_view name, std::chrono::milliseconds busy_wait,
                                       PipeOpenStatus *status, Error *error) {
  SetStatus(status, PipeOpenStatus::kFailed);
  sockaddr_un address{};
  if (!PipeAddress(name, &address, error)) return {};
  const auto deadline = std::chrono::steady_clock::now() + busy_wait;
  for (;;) {
    int fd = -1;
    int code = 0;
    switch (TryConnect(address, &fd, &code)) {
      case ConnectResult::kConnected:
        if (!PeerIsSameUser(fd)) {
          close(fd);
          SetError(error, EPERM, "pipe served by another user");
          return {};
        }
        SetStatus(status, PipeOpenStatus::kOk);
        return PipeConnection(std::make_unique<State>(fd));
      case ConnectResult::kMissing:
        SetStatus(status, PipeOpenStatus::kMissing);
        SetError(error, code, "no such pipe");
        return {};
      case ConnectResult::kFailed:
        SetError(error, code, "cannot connect to pipe");
        return {};
      case ConnectResult::kBusy:
        break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      SetStatus(status, PipeOpenStatus::kBusy);
      SetError(error, EBUSY, "pipe busy");
      return {};
    }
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

bool PipeConnection::WriteFrame(std::string_view head, std::string_view tail) {
  if (!state_) return false;
  const std::size_t body = head.size() + tail.size();
  if (body > std::numeric_limits<std::uint32_t>::max()) return false;
  std::array<unsigned char, kFrameHeaderSize> header = FrameHeader(static_cast<std::uint32_t>(body));
  iovec pieces[3] = {{header.data(), header.size()},
                     {const_cast<char *>(head.data()), head.size()},
                     {const_cast<char *>(tail.data()), tail.size()}};
  std::lock_guard lock(state_->write_mutex);
  return SendAll(state_->fd, pieces, 3);
}

bool PipeConnection::WriteAll(std::string_view bytes) {
  if (!state_) return false;
  iovec piece{const_cast<char *>(bytes.data()), bytes.size()};
  std::lock_guard lock(state_->write_mutex);
  return SendAll(state_->fd, &piece, 1);
}

bool PipeConnection::CloseWrite() {
  if (!state_) return false;
  // Under the write lock, so a frame being written goes out whole before the end of stream.
  std::lock_guard lock(state_->write_mutex);
  return shutdown(state_->fd, SHUT_WR) == 0;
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

  bool Bind(Error *error) {
    // A name left by a process that ended (nobody answers) is stale and goes; a live one stays.
    int probe = -1;
    int code = 0;
    switch (TryConnect(address, &probe, &code)) {
      case ConnectResult::kConnected:
        close(probe);
        SetError(error, EADDRINUSE, "pipe already served");
        return false;
      case ConnectResult::kBusy:
        if (code == EAGAIN) {
          SetError(error, EADDRINUSE, "pipe already served");
          return false;
        }
        unlink(address.sun_path);
        break;
      case ConnectResult::kMissing:
      case ConnectResult::kFailed:
        break;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      SetError(error, errno, "cannot create socket");
      return false;
    }
    struct stat info {};
    // Backlog 0 leaves room for one waiting client; the next ones are told the pipe is busy.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        lstat(address.sun_path, &info) != 0 || listen(fd, 0) != 0) {
      SetError(error, errno, std::string("cannot listen on ") + address.sun_path);
      if (info.st_ino != 0) unlink(address.sun_path);
      close(fd);
      return false;
    }
    listen_fd = fd;
    bound = true;
    inode = info.st_ino;
    device = info.st_dev;
    return true;
  }

  // Listens anew under the same name with no moment in which the name is missing (a client
  // then finds the pipe busy, never gone): the new socket is bound beside the name and moved
  // over it. Falls back to removing and binding when that cannot be done.
  bool Rebind(Error *error) {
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
        return true;
      }
      unlink(next.sun_path);
      if (fd >= 0) close(fd);
    }
    RemoveName();
    return Bind(error);
  }

  // One client at a time: the listener first stops taking connections (later clients are refused
  // and find the pipe busy), then takes the one already waiting. Closing the listener after the
  // accept would reset a client that queued in between. With nobody of our user waiting, it
  // listens anew under the same name.
  PipeConnection TakeClient() {
    shutdown(listen_fd, SHUT_RD);
    for (;;) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      if (!PeerIsSameUser(fd)) {
        close(fd);
        continue;
      }
      CloseListening();
      return PipeConnection(std::make_unique<PipeConnection::State>(fd));
    }
    CloseListening();
    Rebind(nullptr);
    return {};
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

PipeListener PipeListener::Listen(std::string_view name, PipeOpenStatus *status, Error *error) {
  SetStatus(status, PipeOpenStatus::kFailed);
  auto state = std::make_unique<State>();
  if (!PipeAddress(name, &state->address, error)) return {};
  state->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) {
    SetError(error, errno, "cannot create wake event");
    return {};
  }
  Error bind_error;
  if (!state->Bind(&bind_error)) {
    if (bind_error.native_code == EADDRINUSE) SetStatus(status, PipeOpenStatus::kBusy);
    if (error != nullptr) *error = std::move(bind_error);
    return {};
  }
  SetStatus(status, PipeOpenStatus::kOk);
  PipeListener listener;
  listener.state_ = std::move(state);
  return listener;
}

bool PipeListener::IsListening() const { return state_ && state_->listen_fd >= 0; }

PipeConnection PipeListener::Accept() {
  if (!state_) return {};
  State &s = *state_;
  while (s.listen_fd >= 0 && !s.interrupted.load()) {
    pollfd watched[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (watched[1].revents != 0 || s.interrupted.load()) return {};
    if (watched[0].revents == 0) continue;
    if (PipeConnection client = s.TakeClient(); client.IsOpen()) return client;
  }
  return {};
}

PipeConnection PipeListener::TryAccept() {
  if (!state_ || state_->listen_fd < 0) return {};
  return state_->TakeClient();
}

NativePipeHandle PipeListener::NativeHandle() const {
  return state_ ? state_->listen_fd : kNoNativePipe;
}

bool PipeListener::ListenAgain(Error *error) {
  if (!state_) return false;
  state_->CloseListening();
  return state_->Rebind(error);
}

void PipeListener::Interrupt() {
  if (!state_) return;
  state_->interrupted.store(true);
  std::uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
}

}  // namespace lattix::platform
