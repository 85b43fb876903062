#include "channel/module_channel.h"

#include <algorithm>

#include "channel/frame.h"
#include "channel/pipe_names.h"
#include "installation/role_arguments.h"

namespace lattix {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// One write takes at most this many texts, or this many bytes past the first text.
constexpr std::size_t kTextsPerWrite = 64;
constexpr std::size_t kBytesPerWrite = 1024 * 1024;
// How often a starting host is checked for having died, and an ending one for having ended.
constexpr auto kStartingCheck = std::chrono::milliseconds(20);
constexpr auto kEndingCheck = std::chrono::milliseconds(2);
// After the process has ended, how long its pipes may take to report the end of the stream.
constexpr auto kPipesAfterExit = std::chrono::milliseconds(200);

}  // namespace

bool WaitingTexts::Fits(std::uint32_t connection_id, std::size_t size) const {
  return BytesOf(connection_id) + size <= kQueuedBytesPerPage;
}

void WaitingTexts::Push(std::uint32_t connection_id, std::string_view text) {
  Entry entry{connection_id, {}};
  entry.frame.reserve(kFrameHeaderSize + kConnectionIdSize + text.size());
  AppendModuleFrame(entry.frame, connection_id, text);
  bytes[connection_id] += entry.frame.size();
  entries.push_back(std::move(entry));
}

void WaitingTexts::DropConnection(std::uint32_t connection_id) {
  std::erase_if(entries, [&](const Entry &entry) {
    if (entry.connection_id != connection_id) return false;
    Forget(entry);
    return true;
  });
}

void WaitingTexts::Forget(const Entry &written) {
  auto it = bytes.find(written.connection_id);
  if (it == bytes.end()) return;
  it->second -= std::min(it->second, written.frame.size());
  if (it->second == 0) bytes.erase(it);
}

std::size_t WaitingTexts::BytesOf(std::uint32_t connection_id) const {
  auto it = bytes.find(connection_id);
  return it == bytes.end() ? 0 : it->second;
}

platform::Expected<platform::ChildProcess> StartModuleHost(const std::string &program_path,
                                                           std::string_view module_key) {
  return platform::ChildProcess::Spawn({program_path, installation::ModuleHostArgument(module_key)});
}

ModuleChannel::ModuleChannel(net::any_io_executor executor, std::string module_key, Events events)
    : executor_(executor),
      module_key_(std::move(module_key)),
      events_(std::move(events)),
      requests_(executor, RequestPipeName(module_key_), false, kMaxFrameBody),
      callbacks_(executor, CallbackPipeName(module_key_), false, kMaxFrameBody),
      watch_timer_(executor) {}

ModuleChannel::~ModuleChannel() = default;

bool ModuleChannel::Start(const std::string &program_path, WaitingTexts waiting) {
  std::weak_ptr<ModuleChannel> weak = weak_from_this();
  PipeServer::Handlers request_handlers{
      [weak](std::string_view body) {
        if (auto self = weak.lock(); self && self->events_.reply) self->events_.reply(body);
      },
      [weak] {
        if (auto self = weak.lock()) self->OnRequestPipeConnected();
      },
      [weak] {
        if (auto self = weak.lock()) {
          self->requests_open_ = false;
          self->OnHostGone();
        }
      }};
  PipeServer::Handlers callback_handlers{
      [weak](std::string_view body) {
        if (auto self = weak.lock(); self && self->events_.callback) self->events_.callback(body);
      },
      [weak] {
        if (auto self = weak.lock()) self->callbacks_open_ = true;
      },
      [weak] {
        if (auto self = weak.lock()) {
          self->callbacks_open_ = false;
          self->CheckEnded();
        }
      }};
  // Both pipes listen before the host starts, so it finds them at once.
  if (requests_.Start(std::move(request_handlers)) != kPipeStartOk ||
      callbacks_.Start(std::move(callback_handlers)) != kPipeStartOk) {
    requests_.Stop();
    callbacks_.Stop();
    return false;
  }
  platform::Expected<platform::ChildProcess> host = StartModuleHost(program_path, module_key_);
  if (!host) {
    requests_.Stop();
    callbacks_.Stop();
    return false;
  }
  host_ = std::move(*host);
  waiting_ = std::move(waiting);
  state_ = State::kStarting;
  connect_deadline_ = Clock::now() + kHostConnectLimit;
  WatchHost();
  return true;
}

SendResult ModuleChannel::Queue(std::uint32_t connection_id, std::string_view text) {
  if (!InService()) return SendResult::kDropped;
  if (!waiting_.Fits(connection_id, text.size())) return SendResult::kOverLimit;
  waiting_.Push(connection_id, text);
  WriteNext();
  return SendResult::kQueued;
}

void ModuleChannel::QueueLast(std::uint32_t connection_id, std::string_view notice) {
  if (!InService()) return;
  waiting_.DropConnection(connection_id);
  waiting_.Push(connection_id, notice);
  WriteNext();
}

WaitingTexts ModuleChannel::TakeUnwritten() {
  // The counts also hold what is in flight, which the next host will not get.
  WaitingTexts unwritten;
  for (WaitingTexts::Entry &entry : std::exchange(waiting_.entries, {})) {
    unwritten.bytes[entry.connection_id] += entry.frame.size();
    unwritten.entries.push_back(std::move(entry));
  }
  waiting_.bytes.clear();
  return unwritten;
}

void ModuleChannel::OnRequestPipeConnected() {
  requests_open_ = true;
  if (state_ != State::kStarting) return;
  state_ = State::kConnected;
  watch_timer_.cancel();
  WriteNext();
}

void ModuleChannel::WriteNext() {
  if (writing_ || (state_ != State::kConnected && state_ != State::kDraining)) return;
  if (waiting_.entries.empty()) {
    if (state_ == State::kDraining) {
      SendStopMessage();
      state_ = State::kEnding;
    }
    return;
  }
  std::vector<net::const_buffer> buffers;
  std::size_t bytes = 0;
  while (!waiting_.entries.empty() && in_flight_.size() < kTextsPerWrite &&
         (in_flight_.empty() || bytes + waiting_.entries.front().frame.size() <= kBytesPerWrite)) {
    in_flight_.push_back(std::move(waiting_.entries.front()));
    waiting_.entries.pop_front();
    bytes += in_flight_.back().frame.size();
  }
  for (const auto &entry : in_flight_) buffers.push_back(net::buffer(entry.frame));
  writing_ = true;
  requests_.AsyncWrite(std::move(buffers), [weak = weak_from_this()](bool written) {
    if (auto self = weak.lock()) self->OnWritten(written);
  });
}

void ModuleChannel::OnWritten(bool written) {
  writing_ = false;
  for (const auto &entry : in_flight_) waiting_.Forget(entry);
  in_flight_.clear();
  if (!written) return;  // the host has gone or is being ended; the read side tells
  took_any_ = true;
  WriteNext();
}

void ModuleChannel::SendStopMessage() {
  if (stop_sent_) return;
  stop_sent_ = true;
  requests_.SendStop();
}

void ModuleChannel::OnHostGone() {
  const bool in_service = InService();
  // A callback pipe the host never reached would keep the name from the next host of the key.
  if (!callbacks_open_) callbacks_.Stop();
  if (state_ != State::kEnded) {
    if (state_ != State::kEnding && state_ != State::kDraining) end_deadline_ = Clock::now() + kHostEndLimit;
    state_ = State::kEnding;
    WatchHost();
  }
  if (in_service && events_.gone) events_.gone(shared_from_this());
}

void ModuleChannel::End(Clock::time_point deadline) {
  if (state_ == State::kEnding || state_ == State::kEnded || state_ == State::kIdle) return;
  // A host that never connected has nothing to finish.
  const bool connected = state_ == State::kConnected || state_ == State::kDraining;
  waiting_ = {};
  state_ = State::kEnding;
  end_deadline_ = connected ? deadline : Clock::now();
  // The end of the stream goes behind what is already in the pipe; a write still waiting for
  // room is cut off there, which the host reads as the end as well.
  if (connected) SendStopMessage();
  WatchHost();
}

void ModuleChannel::Finish(Clock::time_point deadline) {
  if (state_ != State::kConnected) return End(deadline);
  state_ = State::kDraining;
  end_deadline_ = deadline;
  WatchHost();
  WriteNext();  // sends the stop message at once when nothing waits
}

void ModuleChannel::Abandon() {
  events_ = {};
  watch_timer_.cancel();
  if (host_.IsValid() && host_.IsRunning()) {
    host_.Terminate();
    host_.WaitFor(kHostEndLimit);
  }
  requests_.Stop();
  callbacks_.Stop();
  state_ = State::kEnded;
}

// One timer serves every wait on the process: its connect while starting, its end afterwards.
void ModuleChannel::WatchHost() {
  watch_timer_.expires_after(state_ == State::kStarting ? kStartingCheck : kEndingCheck);
  watch_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    if (auto self = weak.lock(); self && !ec) self->OnWatch();
  });
}

void ModuleChannel::OnWatch() {
  const auto now = Clock::now();
  switch (state_) {
    case State::kStarting:
      if (host_.IsRunning() && now < connect_deadline_) return WatchHost();
      // Died before it connected, or never connected in time.
      host_.Terminate();
      requests_.Stop();
      callbacks_.Stop();
      requests_open_ = callbacks_open_ = false;
      return OnHostGone();
    case State::kDraining:
    case State::kEnding:
      CheckEnded();
      if (state_ == State::kEnded) return;
      if (now >= end_deadline_) {
        if (!terminated_) {
          terminated_ = true;
          host_.Terminate();  // its pipes close with it, which ends every wait on them
          end_deadline_ = now + kHostEndLimit;
        } else {
          // Not even a terminated process ended: give it up.
          requests_open_ = callbacks_open_ = false;
          host_ = platform::ChildProcess();
          state_ = State::kEnding;
          CheckEnded();
          return;
        }
      }
      return WatchHost();
    default:
      return;
  }
}

void ModuleChannel::CheckEnded() {
  if (state_ != State::kEnding && state_ != State::kDraining) return;
  if (host_.IsValid() && host_.IsRunning()) return;
  if (requests_open_ || callbacks_open_) {
    // The process has ended; what it wrote last is still being read.
    const auto now = Clock::now();
    if (exited_at_ == Clock::time_point{}) exited_at_ = now;
    if (now - exited_at_ < kPipesAfterExit) return;
  }
  state_ = State::kEnded;
  watch_timer_.cancel();
  requests_.Stop();
  callbacks_.Stop();
  if (events_.ended) events_.ended(shared_from_this());
}

}  // namespace lattix
