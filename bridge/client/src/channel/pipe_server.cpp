#include "channel/pipe_server.h"

#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

#include "channel/frame.h"
#include "platform/pipe.h"

namespace lattix {

// One period between Start and Stop: the listener, the client and the reader thread. Stop may
// leave a Run behind while its handler call finishes, so nothing here belongs to the next Start.
struct PipeServer::Run {
  Handler handler = nullptr;
  void *context = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  bool running = true;      // cleared once, by Stop
  bool in_handler = false;  // the reader is inside a handler call
  bool ended = false;       // the reader thread has nothing left to do
  platform::PipeListener listener;
  std::shared_ptr<platform::PipeConnection> client;  // shared with writers on other threads

  std::thread thread;
};

PipeServer::PipeServer(std::string name, bool listen_again)
    : name_(std::move(name)), listen_again_(listen_again) {}

PipeServer::~PipeServer() {
  std::lock_guard control(control_mutex_);
  StopLocked();
  for (const std::shared_ptr<Run> &run : retired_) {
    if (run->thread.get_id() == std::this_thread::get_id()) {
      run->thread.detach();  // destroyed from its own handler: it ends right after the call
    } else if (run->thread.joinable()) {
      run->thread.join();
    }
  }
}

int PipeServer::Start(Handler handler, void *context) {
  std::lock_guard control(control_mutex_);
  StopLocked();
  JoinEndedRuns();

  auto run = std::make_shared<Run>();
  run->handler = handler;
  run->context = context;
  run->listener = platform::PipeListener::Listen(name_);
  if (!run->listener.IsListening()) return kPipeCannotCreate;
  try {
    // The thread keeps its Run alive, for the one case where it outlives its server: a server
    // destroyed from inside its own handler.
    run->thread = std::thread([this, run] { ReadLoop(this, run.get()); });
  } catch (const std::system_error &) {
    return kPipeCannotWait;
  }
  std::lock_guard lock(run_mutex_);
  run_ = std::move(run);
  return kPipeStartOk;
}

int PipeServer::Stop() {
  std::lock_guard control(control_mutex_);
  return StopLocked();
}

int PipeServer::StopLocked() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(run_mutex_);
    run = std::move(run_);
  }
  if (!run) return 0;
  {
    std::unique_lock lock(run->mutex);
    run->running = false;
    SetConnected(false);
    // Wake the reader wherever it blocks: waiting for a client, or reading one.
    run->listener.Interrupt();
    if (run->client) run->client->Shutdown();
    // The reader leaves its I/O at once. A handler call is not waited for: it may be waiting
    // for a lock that our caller holds.
    run->changed.wait(lock, [&run] { return run->ended || run->in_handler; });
    run->listener = {};  // the name goes now, not when a late handler returns
    run->client.reset();
  }
  bool finished;
  {
    std::lock_guard lock(run->mutex);
    finished = run->ended;
  }
  if (finished && run->thread.get_id() != std::this_thread::get_id()) {
    run->thread.join();
  } else {
    retired_.push_back(std::move(run));
  }
  return 0;
}

void PipeServer::SetConnected(bool connected) {
  {
    std::lock_guard lock(connected_mutex_);
    connected_.store(connected, std::memory_order_release);
  }
  connected_signal_.notify_all();
}

bool PipeServer::WaitConnected(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  std::unique_lock lock(connected_mutex_);
  return connected_signal_.wait_until(lock, stop, deadline, [this] { return IsConnected(); });
}

void PipeServer::JoinEndedRuns() {
  std::erase_if(retired_, [](const std::shared_ptr<Run> &run) {
    {
      std::lock_guard lock(run->mutex);
      if (!run->ended || run->thread.get_id() == std::this_thread::get_id()) return false;
    }
    run->thread.join();
    return true;
  });
}

std::shared_ptr<PipeServer::Run> PipeServer::CurrentRun() const {
  std::lock_guard lock(run_mutex_);
  return run_;
}

void PipeServer::ReadLoop(PipeServer *server, Run *run) {
  try {
    for (;;) {
      platform::PipeConnection accepted = run->listener.Accept();
      {
        std::lock_guard lock(run->mutex);
        if (!run->running || !accepted.IsOpen()) break;
        run->client = std::make_shared<platform::PipeConnection>(std::move(accepted));
        server->SetConnected(true);
      }
      ReadFrames(*run);
      std::lock_guard lock(run->mutex);
      run->client.reset();
      if (!run->running) break;
      server->SetConnected(false);
      // A module pipe stays closed after its client; the manager pipe takes the next one. If
      // it cannot listen again it stays closed until started again.
      if (!server->listen_again_ || !run->listener.ListenAgain()) break;
    }
  } catch (...) {
    // Out of memory for a frame: this pipe ends, the process goes on.
  }
  std::lock_guard lock(run->mutex);
  if (run->running) server->SetConnected(false);
  run->ended = true;
  run->changed.notify_all();
}

void PipeServer::ReadFrames(Run &run) {
  std::shared_ptr<platform::PipeConnection> client;
  {
    std::lock_guard lock(run.mutex);
    client = run.client;
  }
  std::vector<char> body;
  for (;;) {
    unsigned char header[platform::kFrameHeaderSize];
    if (client->ReadFull(header, sizeof header) != sizeof header) return;  // gone, or cut short
    const std::uint32_t size = ReadLittleEndian32(reinterpret_cast<const char *>(header));
    if (size > kMaxFrameBody) {
      if (!client->Discard(size)) return;
      continue;
    }
    body.assign(static_cast<std::size_t>(size) + 1, '\0');
    if (client->ReadFull(body.data(), size) != size) return;
    {
      std::lock_guard lock(run.mutex);
      if (!run.running) return;
      if (run.handler == nullptr) continue;
      run.in_handler = true;
    }
    // Called without any lock of ours, so Stop never waits for a handler.
    run.handler(run.context, body.data(), size);
    std::lock_guard lock(run.mutex);
    run.in_handler = false;
    run.changed.notify_all();
    if (!run.running) return;
  }
}

std::size_t PipeServer::WriteFrame(std::uint32_t connection_id, std::string_view text) {
  std::shared_ptr<Run> run = CurrentRun();
  if (!run) return 0;
  std::shared_ptr<platform::PipeConnection> client;
  {
    std::lock_guard lock(run->mutex);
    client = run->client;
  }
  const auto id = EncodeConnectionId(connection_id);
  if (!client || !client->WriteFrame(ConnectionIdBytes(id), text)) return 0;
  return platform::kFrameHeaderSize + kConnectionIdSize + text.size();
}

std::size_t PipeServer::WriteFrame(std::string_view body) {
  std::shared_ptr<Run> run = CurrentRun();
  if (!run) return 0;
  std::shared_ptr<platform::PipeConnection> client;
  {
    std::lock_guard lock(run->mutex);
    client = run->client;
  }
  if (!client || !client->WriteFrame(body)) return 0;
  return platform::kFrameHeaderSize + body.size();
}

bool PipeServer::SendStop() {
  std::shared_ptr<Run> run = CurrentRun();
  if (!run) return false;
  std::shared_ptr<platform::PipeConnection> client;
  {
    std::lock_guard lock(run->mutex);
    client = run->client;
  }
  return client && client->CloseWrite();
}

}  // namespace lattix
