/*
 * Carries texts between page connections and the host of each module. A running channel sits in
 * modules_, one per module key; once it is ended or gone it moves to ending_ until OnChannelEnded.
 * Texts for a module whose old host is still ending collect in next_host_texts_ and are handed to
 * the next host when it starts. Replies come back through sinks_, looked up by connection id.
 * After ShutdownChannels no channel is started, and its callback runs once both channel sets are
 * empty.
 */
#include "channel/channel_registry.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <vector>

#include "channel/frame.h"
#include "installation/role_arguments.h"

namespace lattix {

ChannelRegistry::ChannelRegistry(boost::asio::any_io_executor executor, std::string program_path)
    : executor_(std::move(executor)), program_path_(std::move(program_path)) {}

ChannelRegistry::~ChannelRegistry() {
  // Normally ShutdownChannels has ended everything; whatever is left must not outlive us.
  for (auto &[key, channel] : modules_) channel->Abandon();
  for (const auto &channel : ending_) channel->Abandon();
}

// Also true when the start is only put off: the module's old host is still ending, and the next
// one starts after it.
bool ChannelRegistry::GetOrStartChannel(const std::string &module_key) {
  return WaitingForNextHost(module_key) != nullptr || FindOrStart(module_key) != nullptr;
}

std::shared_ptr<ModuleChannel> ChannelRegistry::FindOrStart(const std::string &module_key) {
  if (shut_down_) return nullptr;
  auto it = modules_.find(module_key);
  if (it != modules_.end()) return it->second;
  return StartChannel(module_key, {});
}

std::shared_ptr<ModuleChannel> ChannelRegistry::StartChannel(const std::string &module_key, WaitingTexts waiting) {
  ModuleChannel::Events events{
      [this](std::string_view body) { OnRequestPipeMessage(body); },
      [this](std::string_view body) { OnCallbackPipeMessage(body); },
      [this](const std::shared_ptr<ModuleChannel> &channel) { OnChannelGone(channel); },
      [this](const std::shared_ptr<ModuleChannel> &channel) { OnChannelEnded(channel); },
  };
  // The events capture this, so the registry must not be destroyed while a channel can still raise
  // them.
  auto channel = std::make_shared<ModuleChannel>(executor_, module_key, std::move(events));
  if (!channel->Start(program_path_, std::move(waiting))) return nullptr;
  // Listed only after a successful start, so a failed one leaves no entry and the next request
  // tries again.
  modules_[module_key] = channel;
  return channel;
}

WaitingTexts *ChannelRegistry::WaitingForNextHost(const std::string &module_key) {
  if (shut_down_ || modules_.contains(module_key) || !HasEndingHost(module_key)) return nullptr;
  // Creates the entry when there is none. The entry itself asks for the next host: OnChannelEnded
  // starts one even if no text was added.
  return &next_host_texts_[module_key];
}

bool ChannelRegistry::HasEndingHost(const std::string &module_key) const {
  return std::any_of(ending_.begin(), ending_.end(),
                     [&](const auto &channel) { return channel->module_key() == module_key; });
}

void ChannelRegistry::RegisterPageSink(std::uint32_t connection_id, const std::string &module_key,
                                       std::weak_ptr<PageSink> sink) {
  // A connection belongs to the module that registered it first. Registering again for that module
  // replaces the sink; for another module it changes nothing.
  auto [it, added] = sinks_.try_emplace(connection_id, Sink{module_key, sink});
  if (!added && it->second.module_key == module_key) it->second.sink = std::move(sink);
}

void ChannelRegistry::RemovePageSink(std::uint32_t connection_id, const std::string &module_key) {
  auto it = sinks_.find(connection_id);
  // The module must match, so a removal meant for one module leaves the connection's registration
  // with another alone.
  if (it != sinks_.end() && it->second.module_key == module_key) sinks_.erase(it);
}

SendResult ChannelRegistry::SendToModule(std::uint32_t connection_id, const std::string &module_key,
                                         std::string_view text) {
  if (!sinks_.contains(connection_id)) return SendResult::kDropped;  // nothing goes without a sink
  if (WaitingTexts *waiting = WaitingForNextHost(module_key)) {
    // A text that does not fit is refused with the waiting texts left as they were.
    if (!waiting->Fits(connection_id, text.size())) return SendResult::kOverLimit;
    waiting->Push(connection_id, text);
    return SendResult::kQueued;
  }
  std::shared_ptr<ModuleChannel> channel = FindOrStart(module_key);
  if (!channel) return SendResult::kDropped;
  return channel->Queue(connection_id, text);
}

// Does nothing unless the connection is registered with this very module, and the sink is erased
// at the end, so a second notice for the same connection is not sent. With no host running or
// ending, one is started for the notice.
void ChannelRegistry::SendTabCloseNotice(std::uint32_t connection_id, const std::string &module_key,
                                         std::string_view notice) {
  auto sink = sinks_.find(connection_id);
  if (sink == sinks_.end() || sink->second.module_key != module_key) return;
  if (WaitingTexts *waiting = WaitingForNextHost(module_key)) {
    waiting->DropConnection(connection_id);
    // Pushed without the Fits check that ordinary texts go through, so the limit cannot hold the
    // notice back.
    waiting->Push(connection_id, notice);
  } else if (std::shared_ptr<ModuleChannel> channel = FindOrStart(module_key)) {
    channel->QueueLast(connection_id, notice);
  }
  sinks_.erase(sink);
}

bool ChannelRegistry::EndModule(const std::string &module_key) {
  auto it = modules_.find(module_key);
  if (it == modules_.end()) return false;
  std::shared_ptr<ModuleChannel> channel = std::move(it->second);
  // Out of modules_ before End, so OnChannelGone no longer finds the channel and does not save its
  // unwritten texts for the next host. It is in ending_ by then, where OnChannelEnded looks for it
  // and where new texts for the module see that they must wait.
  modules_.erase(it);
  Retire(channel);
  channel->End(std::chrono::steady_clock::now() + ModuleChannel::kHostEndLimit);
  return true;
}

void ChannelRegistry::ShutdownChannels(std::function<void()> done) {
  shut_down_ = true;
  shutdown_done_ = std::move(done);
  // One deadline for all: every host drains and ends side by side.
  const auto deadline = std::chrono::steady_clock::now() + ModuleChannel::kHostEndLimit;
  // Taken out as a whole, so that OnChannelGone cannot erase from the map while the loop runs over
  // it.
  auto channels = std::exchange(modules_, {});
  for (auto &[key, channel] : channels) {
    Retire(channel);
    channel->Finish(deadline);
  }
  next_host_texts_.clear();
  sinks_.clear();
  // Needed when no channel is left to end, since OnChannelEnded would then not come to finish the
  // shutdown.
  CheckShutdownDone();
}

void ChannelRegistry::Retire(std::shared_ptr<ModuleChannel> channel) { ending_.insert(std::move(channel)); }

void ChannelRegistry::OnChannelGone(const std::shared_ptr<ModuleChannel> &channel) {
  auto it = modules_.find(channel->module_key());
  // Compared by pointer as well as key: a channel that EndModule or ShutdownChannels took out is
  // already retired, and another one under the same key must stay.
  if (it == modules_.end() || it->second != channel) return;
  modules_.erase(it);
  Retire(channel);
  // Texts the host never got go to the next host, as each would have started one; a host that
  // went before it took anything is not started again for them.
  WaitingTexts unwritten = channel->TakeUnwritten();
  if (!shut_down_ && channel->TookAny() && !unwritten.entries.empty()) {
    next_host_texts_[channel->module_key()] = std::move(unwritten);
  }
}

void ChannelRegistry::OnChannelEnded(const std::shared_ptr<ModuleChannel> &channel) {
  ending_.erase(channel);
  const std::string &key = channel->module_key();
  auto waiting = next_host_texts_.find(key);
  // The next host waits until no host with its key is still ending, so old and new do not run side
  // by side.
  if (waiting != next_host_texts_.end() && !HasEndingHost(key)) {
    WaitingTexts texts = std::move(waiting->second);
    // Erased before the start, so a failed start is not repeated from here and its texts go with
    // it.
    next_host_texts_.erase(waiting);
    if (!shut_down_ && !modules_.contains(key)) StartChannel(key, std::move(texts));
  }
  CheckShutdownDone();
}

void ChannelRegistry::CheckShutdownDone() {
  if (!shut_down_ || !shutdown_done_ || !ending_.empty() || !modules_.empty()) return;
  // The exchange empties the callback, so later checks do not run it again. Posting keeps it from
  // running inside ShutdownChannels or a channel's own event, whose code still uses the registry.
  boost::asio::post(executor_, std::exchange(shutdown_done_, {}));
}

void ChannelRegistry::OnRequestPipeMessage(std::string_view body) { RouteToPage(body); }

void ChannelRegistry::OnCallbackPipeMessage(std::string_view body) { RouteToPage(body); }

// Replies and callback messages go by the connection id of their frame alone.
void ChannelRegistry::RouteToPage(std::string_view body) {
  const std::optional<ModuleText> text = SplitModuleText(body);
  if (!text) return;
  auto it = sinks_.find(text->connection_id);
  if (it == sinks_.end()) return;
  // The registry does not keep pages alive; a message for a page that is already destroyed is
  // dropped.
  if (std::shared_ptr<PageSink> sink = it->second.sink.lock()) sink->OnModuleText(text->text);
}

void ChannelRegistry::OnManagerMessage(std::string_view body) {
  // Bodies outside these sizes, and those that yield no module key for the end-module role, are
  // ignored without an answer.
  if (body.size() < 4 || body.size() > kMaxManagerMessage) return;
  const std::optional<std::string> module_key =
      installation::RoleArgumentKey(body, installation::kEndModuleRole);
  if (module_key) EndModule(*module_key);
}

}  // namespace lattix
