#include "channel/channel_registry.h"

#include <algorithm>
#include <vector>

#include "channel/frame.h"
#include "channel/pipe_names.h"
#include "channel/pipe_server.h"

namespace lattix {

namespace {

// The longest end-module frame the manager pipe acts on.
constexpr std::uint32_t kMaxManagerMessage = 260;
constexpr std::string_view kEndModulePrefix = "-e/";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The key of "-e/<key> ...": blanks after the prefix skipped, the key ends at the next blank.
std::string EndModuleKey(std::string_view body) {
  body.remove_prefix(kEndModulePrefix.size());
  const std::size_t nul = body.find('\0');
  if (nul != std::string_view::npos) body = body.substr(0, nul);
  std::size_t start = 0;
  while (start < body.size() && IsBlank(body[start])) ++start;
  std::size_t end = start;
  while (end < body.size() && !IsBlank(body[end])) ++end;
  return std::string(body.substr(start, end - start));
}

}  // namespace

struct ChannelRegistry::ModuleChannel {
  explicit ModuleChannel(const std::string &module_key)
      : requests(RequestPipeName(module_key), false), callbacks(CallbackPipeName(module_key), false) {}
  platform::ChildProcess host;
  PipeServer requests;
  PipeServer callbacks;
};

struct ChannelRegistry::PageSink {
  std::string module_key;
  std::mutex lock;       // held during each handler call; removal takes it to wait for them
  PageHandler handler;   // empty once removed
};

platform::ChildProcess StartModuleHost(const std::string &program_path, std::string_view module_key) {
  return platform::ChildProcess::Spawn({program_path, "-c/" + std::string(module_key)});
}

ChannelRegistry::ChannelRegistry(std::string program_path) : program_path_(std::move(program_path)) {}

ChannelRegistry::~ChannelRegistry() { ShutdownChannels(); }

bool ChannelRegistry::GetOrStartChannel(const std::string &module_key) {
  std::lock_guard lock(modules_mutex_);
  return FindOrStartLocked(module_key) != nullptr;
}

std::shared_ptr<ChannelRegistry::ModuleChannel> ChannelRegistry::FindOrStartLocked(const std::string &module_key) {
  if (shut_down_) return nullptr;
  auto it = modules_.find(module_key);
  if (it == modules_.end()) {
    auto channel = std::make_shared<ModuleChannel>(module_key);
    // Both pipes listen before the host starts, so it finds them at once.
    if (channel->requests.Start(&OnRequestPipeMessage, this) != kPipeStartOk ||
        channel->callbacks.Start(&OnCallbackPipeMessage, this) != kPipeStartOk) {
      return nullptr;  // the pipe servers stop as they go
    }
    channel->host = StartModuleHost(program_path_, module_key);
    if (!channel->host.IsValid()) return nullptr;
    modules_.emplace(module_key, channel);
    return channel;
  }
  std::shared_ptr<ModuleChannel> channel = it->second;
  if (channel->host.IsRunning()) return channel;

  // The host has ended: fresh pipes, then a new host. The start codes do not matter here: a
  // host that cannot connect is ended by the connect limit of the next send.
  channel->requests.Stop();
  channel->callbacks.Stop();
  channel->requests.Start(&OnRequestPipeMessage, this);
  channel->callbacks.Start(&OnCallbackPipeMessage, this);
  channel->host = StartModuleHost(program_path_, module_key);
  if (!channel->host.IsValid()) {
    channel->requests.Stop();
    channel->callbacks.Stop();
    modules_.erase(it);
    return nullptr;
  }
  return channel;
}

void ChannelRegistry::RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                                       PageHandler handler) {
  std::lock_guard lock(sinks_mutex_);
  auto &sink = sinks_[connection_id];
  if (!sink) {
    sink = std::make_shared<PageSink>();
    sink->module_key = module_key;
    sink->handler = std::move(handler);
  } else if (sink->module_key == module_key) {
    std::lock_guard sink_lock(sink->lock);
    sink->handler = std::move(handler);
  }
}

void ChannelRegistry::RemovePageSink(std::uint32_t connection_id, const std::string &module_key) {
  std::shared_ptr<PageSink> sink;
  {
    std::lock_guard lock(sinks_mutex_);
    auto it = sinks_.find(connection_id);
    if (it == sinks_.end() || it->second->module_key != module_key) return;
    sink = std::move(it->second);
    sinks_.erase(it);
  }
  // A handler call that found the sink before it went finishes first; one that has yet to take
  // the lock finds no handler.
  std::lock_guard sink_lock(sink->lock);
  sink->handler = nullptr;
}

std::size_t ChannelRegistry::SendToModule(std::uint32_t connection_id, const std::string &module_key,
                                          std::string_view text, std::stop_token stop) {
  std::shared_ptr<ModuleChannel> channel;
  {
    std::lock_guard lock(modules_mutex_);
    channel = FindOrStartLocked(module_key);
  }
  if (!channel) return 0;

  // The request goes only once the host has connected. A stop cuts the wait short.
  const auto deadline = std::chrono::steady_clock::now() + kHostConnectLimit;
  if (!channel->requests.WaitConnected(deadline, stop)) {
    if (!stop.stop_requested()) EndIfStillCurrent(module_key, channel);
    return 0;
  }

  {
    std::lock_guard lock(sinks_mutex_);
    if (!sinks_.contains(connection_id)) return 0;  // nothing goes for a connection without sink
  }
  return channel->requests.WriteFrame(connection_id, text);
}

bool ChannelRegistry::EndModule(const std::string &module_key) {
  std::shared_ptr<ModuleChannel> channel;
  {
    // Held until the host is gone, so no new host of the key starts meanwhile.
    std::lock_guard lock(modules_mutex_);
    auto it = modules_.find(module_key);
    if (it == modules_.end()) return false;
    channel = std::move(it->second);
    modules_.erase(it);
    const bool told = channel->requests.SendStop();
    EndHost(*channel, told, std::chrono::steady_clock::now() + kHostEndLimit);
  }
  return true;
}

void ChannelRegistry::EndIfStillCurrent(const std::string &module_key,
                                        const std::shared_ptr<ModuleChannel> &channel) {
  std::lock_guard lock(modules_mutex_);
  auto it = modules_.find(module_key);
  if (it == modules_.end() || it->second != channel) return;  // already ended or restarted
  modules_.erase(it);
  EndHost(*channel, channel->requests.SendStop(), std::chrono::steady_clock::now() + kHostEndLimit);
}

void ChannelRegistry::EndHost(ModuleChannel &channel, bool told, std::chrono::steady_clock::time_point deadline) {
  // While the host works through what is queued for it (tab-close notices included) its pipes
  // are still read; it ends once it reads the stop message. One that was not told (it never
  // connected) has nothing to finish.
  if (channel.host.IsValid()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!told || !channel.host.WaitFor(std::max(left, std::chrono::milliseconds(0)))) {
      channel.host.Terminate();
      channel.host.WaitFor(kHostEndLimit);
    }
  }
  channel.requests.Stop();
  channel.callbacks.Stop();
}

void ChannelRegistry::ShutdownChannels() {
  std::vector<std::shared_ptr<ModuleChannel>> ending;
  {
    std::lock_guard lock(modules_mutex_);
    shut_down_ = true;
    for (auto &[key, channel] : modules_) ending.push_back(std::move(channel));  // module key order
    modules_.clear();
  }
  // Every host is told first, so they end side by side within one bound.
  std::vector<bool> told;
  for (const auto &channel : ending) told.push_back(channel->requests.SendStop());
  const auto deadline = std::chrono::steady_clock::now() + kHostEndLimit;
  for (std::size_t i = 0; i < ending.size(); ++i) EndHost(*ending[i], told[i], deadline);
  // Destroying the pipe servers waits for a handler call still running; sinks go after that.
  ending.clear();
  std::unordered_map<std::uint32_t, std::shared_ptr<PageSink>> sinks;
  {
    std::lock_guard lock(sinks_mutex_);
    sinks.swap(sinks_);
  }
  for (auto &[id, sink] : sinks) {
    std::lock_guard sink_lock(sink->lock);
    sink->handler = nullptr;
  }
}

void ChannelRegistry::OnRequestPipeMessage(void *context, const char *body, std::uint32_t size) {
  static_cast<ChannelRegistry *>(context)->RouteToPage(body, size);
}

void ChannelRegistry::OnCallbackPipeMessage(void *context, const char *body, std::uint32_t size) {
  static_cast<ChannelRegistry *>(context)->RouteToPage(body, size);
}

// Replies and callback messages go by the connection id of their frame alone.
void ChannelRegistry::RouteToPage(const char *body, std::uint32_t size) {
  if (size < kConnectionIdSize) return;
  const std::uint32_t connection_id = DecodeConnectionId(body);
  std::shared_ptr<PageSink> sink;
  {
    std::lock_guard lock(sinks_mutex_);
    auto it = sinks_.find(connection_id);
    if (it == sinks_.end()) return;
    sink = it->second;
  }
  std::lock_guard sink_lock(sink->lock);
  if (sink->handler) {
    sink->handler(connection_id, std::string_view(body + kConnectionIdSize, size - kConnectionIdSize));
  }
}

void ChannelRegistry::OnManagerMessage(void *context, const char *body, std::uint32_t size) {
  auto &registry = *static_cast<ChannelRegistry *>(context);
  std::lock_guard lock(registry.manager_mutex_);
  if (size < 4 || size > kMaxManagerMessage) return;
  const std::string_view message(body, size);
  if (!message.starts_with(kEndModulePrefix)) return;
  const std::string module_key = EndModuleKey(message);
  if (!module_key.empty()) registry.EndModule(module_key);
}

}  // namespace lattix
