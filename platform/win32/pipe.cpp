#include "platform/pipe.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "owned_handle.h"
#include "owner_only_security.h"
#include "system_error.h"
#include "user_sid.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

constexpr auto kBusyRetryInterval = std::chrono::milliseconds(20);
constexpr DWORD kPipeBufferSize = 4096;
// The longest pipe path the system takes.
constexpr std::size_t kMaxPipePath = 256;

Error PipeError(DWORD code, std::string what, ErrorKind kind = ErrorKind::kFailed) {
  return Error{static_cast<int>(code), std::move(what), kind};
}

Error NotOpen() { return PipeError(ERROR_INVALID_HANDLE, "the pipe is not open"); }

// \\.\pipe\lattix_<name>. Names come from outside (module keys): separators, zeros and names the
// system would cut short are refused.
Expected<std::wstring> PipePath(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return PipeError(ERROR_INVALID_NAME, "invalid pipe name");
  }
  std::optional<std::wstring> wide = win32::StrictWiden(name);
  if (!wide) return PipeError(ERROR_INVALID_NAME, "pipe name is not UTF-8");
  std::wstring path = L"\\\\.\\pipe\\lattix_" + *wide;
  if (path.size() > kMaxPipePath)
    return PipeError(ERROR_FILENAME_EXCED_RANGE, "pipe name too long");
  return path;
}

win32::OwnedHandle ManualResetEvent() { return win32::OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

struct IoResult {
  DWORD error = ERROR_SUCCESS;  // ERROR_OPERATION_ABORTED when stopped
  DWORD bytes = 0;
};

// Runs one overlapped operation on handle to its end; when stop is signalled first, the
// operation is cancelled (and still waited for, since it writes into our OVERLAPPED).
template <typename Start>
IoResult RunOverlapped(HANDLE handle, HANDLE done_event, HANDLE stop_event, Start start) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = done_event;
  if (!start(&overlapped)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING && code != ERROR_MORE_DATA) return {code, 0};
  }
  const HANDLE waited[2] = {done_event, stop_event};
  if (WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(handle, &overlapped);
  IoResult result;
  if (!GetOverlappedResult(handle, &overlapped, &result.bytes, TRUE)) result.error = GetLastError();
  return result;
}

// Our pipes carry frames as messages, but callers read a byte stream: message read mode keeps
// a zero-length message (the stop message) visible as a read of nothing, and a message larger
// than the read comes in pieces (ERROR_MORE_DATA).
bool SetReadMode(HANDLE pipe, DWORD mode) { return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != FALSE; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// PipeConnection

struct PipeConnection::State {
  State(win32::OwnedHandle handle, bool server) : pipe(std::move(handle)), server_end(server) {}
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  bool Ready() const { return pipe && read_event && write_event && stop_event; }

  // Under the write lock.
  Expected<void> WriteWhole(const char *data, std::size_t size) {
    if (write_closed || stopped.load())
      return PipeError(ERROR_NO_DATA, "the pipe's stream has ended");
    if (size > std::numeric_limits<DWORD>::max())
      return PipeError(ERROR_INVALID_PARAMETER, "frame too large");
    const auto length = static_cast<DWORD>(size);
    const IoResult result = RunOverlapped(pipe.get(), write_event.get(), stop_event.get(), [&](OVERLAPPED *o) {
      return WriteFile(pipe.get(), data, length, nullptr, o);
    });
    if (result.error != ERROR_SUCCESS)
      return win32::SystemError("cannot write to the pipe", result.error);
    if (result.bytes != length)
      return PipeError(ERROR_WRITE_FAULT, "the pipe took part of a frame");
    return {};
  }

  win32::OwnedHandle pipe;
  const bool server_end;
  win32::OwnedHandle read_event = ManualResetEvent();
  win32::OwnedHandle write_event = ManualResetEvent();
  win32::OwnedHandle stop_event = ManualResetEvent();  // set by Shutdown, never reset
  std::atomic<bool> stopped{false};
  bool read_ended = false;    // reader's thread only
  bool write_closed = false;  // under write_mutex
  std::mutex write_mutex;     // one message at a time on the pipe
};

PipeConnection::PipeConnection() = default;
PipeConnection::~PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection &&other) noexcept = default;
PipeConnection &PipeConnection::operator=(PipeConnection &&other) noexcept = default;
PipeConnection::PipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

Expected<PipeConnection> PipeConnection::Connect(std::string_view name,
                                                 std::chrono::milliseconds busy_wait) {
  const Expected<std::wstring> path = PipePath(name);
  if (!path) return path.error();
  const auto deadline = std::chrono::steady_clock::now() + busy_wait;
  // A server that has just let a client go closes that instance and then makes the next one:
  // for that moment the name is gone, so a pipe once seen busy is still waited for.
  bool seen_busy = false;
  for (;;) {
    // Identification only: a server must not act as us with our token.
    win32::OwnedHandle pipe(CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      ULONG server_pid = 0;
      if (!GetNamedPipeServerProcessId(pipe.get(), &server_pid) || !ProcessIsCurrentUser(server_pid)) {
        return PipeError(ERROR_ACCESS_DENIED, "pipe served by another user");
      }
      if (!SetReadMode(pipe.get(), PIPE_READMODE_MESSAGE)) {
        return PipeError(GetLastError(), "cannot set the pipe's read mode");
      }
      auto state = std::make_unique<State>(std::move(pipe), false);
      if (!state->Ready()) return PipeError(GetLastError(), "cannot create pipe events");
      return PipeConnection(std::move(state));
    }
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    if (missing && !seen_busy) return PipeError(code, "no such pipe", ErrorKind::kNotFound);
    if (!missing && code != ERROR_PIPE_BUSY) return PipeError(code, "cannot connect to pipe");
    seen_busy = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return PipeError(code, "pipe busy", ErrorKind::kBusy);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kBusyRetryInterval, deadline - now));
  }
}

bool PipeConnection::IsOpen() const { return state_ != nullptr; }

std::size_t PipeConnection::ReadFull(void *buffer, std::size_t size) {
  auto *bytes = static_cast<char *>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = ReadSome(bytes + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::size_t PipeConnection::ReadSome(void *buffer, std::size_t size) {
  if (!state_ || size == 0) return 0;
  State &s = *state_;
  // Like a stream, the end stays the end: a zero-length message is not followed by more reads.
  if (s.read_ended || s.stopped.load()) return 0;
  const auto length = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  const IoResult result = RunOverlapped(s.pipe.get(), s.read_event.get(), s.stop_event.get(), [&](OVERLAPPED *o) {
    return ReadFile(s.pipe.get(), buffer, length, nullptr, o);
  });
  if ((result.error == ERROR_SUCCESS || result.error == ERROR_MORE_DATA) && result.bytes > 0) return result.bytes;
  s.read_ended = true;
  return 0;
}

Expected<void> PipeConnection::WriteFrame(std::string_view head, std::string_view tail) {
  if (!state_) return NotOpen();
  const std::size_t body = head.size() + tail.size();
  if (body > std::numeric_limits<std::uint32_t>::max() - kFrameHeaderSize) {
    return PipeError(ERROR_INVALID_PARAMETER, "frame too large");
  }
  // One write: the frame is one pipe message.
  std::string frame(kFrameHeaderSize + body, '\0');
  const std::array<unsigned char, kFrameHeaderSize> header = FrameHeader(static_cast<std::uint32_t>(body));
  std::copy(header.begin(), header.end(), frame.begin());
  std::copy(head.begin(), head.end(), frame.begin() + kFrameHeaderSize);
  std::copy(tail.begin(), tail.end(), frame.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderSize + head.size()));
  std::lock_guard lock(state_->write_mutex);
  return state_->WriteWhole(frame.data(), frame.size());
}

Expected<void> PipeConnection::WriteAll(std::string_view bytes) {
  if (!state_) return NotOpen();
  std::lock_guard lock(state_->write_mutex);
  // Nothing to send; a write of no bytes would be read as the stop message.
  if (bytes.empty()) {
    if (state_->write_closed || state_->stopped.load()) {
      return PipeError(ERROR_NO_DATA, "the pipe's stream has ended");
    }
    return {};
  }
  return state_->WriteWhole(bytes.data(), bytes.size());
}

Expected<void> PipeConnection::CloseWrite() {
  if (!state_) return NotOpen();
  // Under the write lock, so a frame being written goes out whole before the stop message.
  std::lock_guard lock(state_->write_mutex);
  if (state_->write_closed) return {};
  State &s = *state_;
  const IoResult result = s.stopped.load() ? IoResult{ERROR_OPERATION_ABORTED, 0}
                                           : RunOverlapped(s.pipe.get(), s.write_event.get(), s.stop_event.get(),
                                                           [&](OVERLAPPED *o) {
                                                             return WriteFile(s.pipe.get(), "", 0, nullptr, o);
                                                           });
  s.write_closed = true;
  if (result.error != ERROR_SUCCESS)
    return win32::SystemError("cannot end the pipe's stream", result.error);
  return {};
}

void PipeConnection::Shutdown() {
  if (!state_) return;
  State &s = *state_;
  // No write lock: a writer blocked on a full pipe must be woken too.
  s.stopped.store(true);
  SetEvent(s.stop_event.get());
  CancelIoEx(s.pipe.get(), nullptr);
  // The server end can end the client's side at once, as a socket shutdown would.
  if (s.server_end) DisconnectNamedPipe(s.pipe.get());
}

NativePipeHandle PipeConnection::Release() {
  if (!state_) return kNoNativePipe;
  // An event loop reads a byte stream.
  SetReadMode(state_->pipe.get(), PIPE_READMODE_BYTE);
  const HANDLE released = state_->pipe.Release();
  state_.reset();
  return released;
}

// ---------------------------------------------------------------------------------------------
// PipeListener

struct PipeListener::State {
  State() = default;
  ~State() { CloseInstance(); }
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  // The first instance claims the name: a name that another server (of any user) holds is
  // refused. Instances are not limited in number, so that a new one can listen while the last
  // client is still served; while none listens, clients find the pipe busy.
  Expected<void> CreateInstance(bool first) {
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    instance.Reset(CreateNamedPipeW(path.c_str(), open_mode,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                    PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0,
                                    security->attributes()));
    if (!instance) {
      const DWORD code = GetLastError();
      // A first instance is refused while the name exists: some server holds it.
      const bool taken = first && (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY);
      return PipeError(code, "cannot create the pipe",
                       taken ? ErrorKind::kBusy : ErrorKind::kFailed);
    }
    return StartConnect();
  }

  // The asynchronous connect; the connect event is set once a client is there.
  Expected<void> StartConnect() {
    connect_overlapped = OVERLAPPED{};
    connect_overlapped.hEvent = connect_event.get();
    ResetEvent(connect_event.get());
    if (ConnectNamedPipe(instance.get(), &connect_overlapped)) {
      connect_pending = true;  // done already; the event is set
      return {};
    }
    switch (const DWORD code = GetLastError()) {
      case ERROR_IO_PENDING:
        connect_pending = true;
        return {};
      case ERROR_PIPE_CONNECTED:  // came before the connect: as if it had just connected
      case ERROR_NO_DATA:         // came and went before the connect: taken and found gone
        SetEvent(connect_event.get());
        return {};
      default:
        instance.Reset();
        return PipeError(code, "cannot listen on the pipe");
    }
  }

  // Ends a pending connect; the system writes into connect_overlapped until it is over.
  void EndConnect() {
    if (!connect_pending) return;
    DWORD ignored = 0;
    if (!HasOverlappedIoCompleted(&connect_overlapped)) CancelIoEx(instance.get(), &connect_overlapped);
    GetOverlappedResult(instance.get(), &connect_overlapped, &ignored, TRUE);
    connect_pending = false;
  }

  void CloseInstance() {
    EndConnect();
    instance.Reset();
  }

  bool ClientWaiting() const { return instance && WaitForSingleObject(connect_event.get(), 0) == WAIT_OBJECT_0; }

  // The client that is connected, if it is of our user; anyone else is sent away and the
  // instance listens anew.
  Expected<PipeConnection> TakeClient() {
    EndConnect();
    ResetEvent(connect_event.get());
    ULONG client_pid = 0;
    if (GetNamedPipeClientProcessId(instance.get(), &client_pid) && ProcessIsCurrentUser(client_pid) &&
        SetReadMode(instance.get(), PIPE_READMODE_MESSAGE)) {
      auto state = std::make_unique<PipeConnection::State>(std::move(instance), true);
      if (state->Ready()) return PipeConnection(std::move(state));
      return PipeError(GetLastError(), "cannot create pipe events");
    }
    DisconnectNamedPipe(instance.get());
    if (!StartConnect()) instance.Reset();
    return PipeError(ERROR_ACCESS_DENIED, "a client of another user was turned away");
  }

  std::wstring path;
  std::unique_ptr<win32::OwnerOnlySecurity> security = win32::OwnerOnlySecurity::ForCurrentUser(FILE_ALL_ACCESS);
  win32::OwnedHandle instance;                         // the instance that listens, if any
  win32::OwnedHandle connect_event = ManualResetEvent();  // kept across instances
  win32::OwnedHandle wake_event = ManualResetEvent();
  OVERLAPPED connect_overlapped{};
  bool connect_pending = false;
  std::atomic<bool> interrupted{false};
};

PipeListener::PipeListener() = default;
PipeListener::~PipeListener() = default;
PipeListener::PipeListener(PipeListener &&other) noexcept = default;
PipeListener &PipeListener::operator=(PipeListener &&other) noexcept = default;

Expected<PipeListener> PipeListener::Listen(std::string_view name) {
  auto state = std::make_unique<State>();
  Expected<std::wstring> path = PipePath(name);
  if (!path) return path.error();
  state->path = std::move(*path);
  if (!state->security || !state->connect_event || !state->wake_event) {
    return PipeError(GetLastError(), "cannot prepare the pipe");
  }
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that exists, but not every implementation of
  // the API enforces it: a pipe that answers a wait exists.
  if (WaitNamedPipeW(state->path.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    return PipeError(ERROR_PIPE_BUSY, "pipe already served", ErrorKind::kBusy);
  }
  if (Expected<void> created = state->CreateInstance(true); !created) return created.error();
  PipeListener listener;
  listener.state_ = std::move(state);
  return listener;
}

bool PipeListener::IsListening() const { return state_ && state_->instance; }

Expected<PipeConnection> PipeListener::Accept() {
  if (!state_) return PipeError(ERROR_INVALID_HANDLE, "the pipe is not listening");
  State &s = *state_;
  while (s.instance && !s.interrupted.load()) {
    const HANDLE waited[2] = {s.connect_event.get(), s.wake_event.get()};
    if (WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0 || s.interrupted.load())
      break;
    if (Expected<PipeConnection> client = s.TakeClient()) return client;
  }
  if (s.interrupted.load())
    return PipeError(ERROR_OPERATION_ABORTED, "the wait for a client was interrupted");
  return PipeError(ERROR_INVALID_HANDLE, "the pipe is not listening");
}

Expected<PipeConnection> PipeListener::TryAccept() {
  if (!state_ || !state_->instance)
    return PipeError(ERROR_INVALID_HANDLE, "the pipe is not listening");
  if (!state_->ClientWaiting())
    return PipeError(ERROR_PIPE_LISTENING, "no client is waiting", ErrorKind::kNotFound);
  return state_->TakeClient();
}

NativePipeHandle PipeListener::NativeHandle() const {
  // The connect event: signalled while a client waits.
  return IsListening() ? state_->connect_event.get() : kNoNativePipe;
}

Expected<void> PipeListener::ListenAgain() {
  if (!state_) return PipeError(ERROR_INVALID_HANDLE, "the pipe has no name to listen on");
  state_->CloseInstance();
  return state_->CreateInstance(false);
}

void PipeListener::Interrupt() {
  if (!state_) return;
  state_->interrupted.store(true);
  SetEvent(state_->wake_event.get());
}

}  // namespace lattix::platform
