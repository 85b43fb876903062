#include "localserver/page_link.h"

#include <condition_variable>
#include <deque>
#include <stop_token>

#include "channel/json.h"
#include "channel/messages.h"
#include "localserver/page_checks.h"

namespace lattix {

// Everything the two threads touch. They hold it by shared_ptr, so a thread that outlives its
// close bound still finds it alive.
struct PageLink::State : std::enable_shared_from_this<State> {
  State(ModuleRouter &router, PageLinkSettings settings, std::shared_ptr<PageOutput> output)
      : router(router), settings(std::move(settings)), output(std::move(output)) {}

  ModuleRouter &router;
  const PageLinkSettings settings;
  std::stop_source running;  // stop requested: the link must stop

  std::mutex outbound_mutex;
  std::condition_variable_any outbound_signal;
  std::deque<std::string> outbound;

  std::mutex inbound_mutex;
  std::condition_variable_any inbound_signal;
  std::deque<std::string> inbound;

  mutable std::mutex tab_id_mutex;
  std::string tab_id;

  std::mutex output_mutex;
  std::shared_ptr<PageOutput> output;  // null once the link is closed

  std::string TabId() const {
    std::lock_guard lock(tab_id_mutex);
    return tab_id;
  }

  void Deliver(std::string text) {
    std::lock_guard lock(output_mutex);
    if (output) output->Deliver(std::move(text));
  }

  void Refuse() {
    std::lock_guard lock(output_mutex);
    if (output) output->Refuse();
  }

  void DetachOutput() {
    std::lock_guard lock(output_mutex);
    output.reset();
  }

  void QueueForPage(std::string_view text) {
    {
      std::lock_guard lock(inbound_mutex);
      inbound.emplace_back(text);
    }
    inbound_signal.notify_one();
  }

  // Waits for the next text of a queue; nothing once the link stops.
  static std::optional<std::string> Pop(std::mutex &mutex, std::condition_variable_any &signal,
                                        std::deque<std::string> &queue, std::stop_token stop) {
    std::unique_lock lock(mutex);
    if (!signal.wait(lock, stop, [&queue] { return !queue.empty(); })) return std::nullopt;
    std::string text = std::move(queue.front());
    queue.pop_front();
    return text;
  }

  static void ForwardRequests(State &self) {
    const std::stop_token stop = self.running.get_token();
    const auto &s = self.settings;
    if (!self.router.GetOrStartChannel(s.module_key)) {
      self.Refuse();
      self.running.request_stop();
      return;
    }
    std::weak_ptr<State> weak = self.weak_from_this();
    self.router.RegisterPageSink(s.connection_id, s.module_key,
                                 [weak](std::uint32_t, std::string_view text) {
                                   if (auto state = weak.lock()) state->QueueForPage(text);
                                 });
    while (auto text = Pop(self.outbound_mutex, self.outbound_signal, self.outbound, stop)) {
      {
        std::lock_guard lock(self.tab_id_mutex);
        if (self.tab_id.empty()) {
          if (JsonTree request = JsonParse(*text)) self.tab_id = JsonStringMember(*request, "tabid");
        }
      }
      self.router.SendToModule(s.connection_id, s.module_key, *text, stop);
    }
    self.router.RemovePageSink(s.connection_id, s.module_key);
  }

  static void DeliverReplies(State &self) {
    const std::stop_token stop = self.running.get_token();
    while (auto text = Pop(self.inbound_mutex, self.inbound_signal, self.inbound, stop)) {
      if (ReplyPassesFilter(*text, self.TabId())) self.Deliver(std::move(*text));
    }
  }
};

PageLink::PageLink(ModuleRouter &router, PageLinkSettings settings, std::shared_ptr<PageOutput> output)
    : state_(std::make_shared<State>(router, std::move(settings), std::move(output))) {
  forwarder_thread_ = StartWorker(state_, &State::ForwardRequests);
  reply_thread_ = StartWorker(state_, &State::DeliverReplies);
}

PageLink::~PageLink() {
  std::call_once(closed_, [this] {
    StragglerThreads stragglers;
    StopThreads(stragglers);
  });
}

std::uint32_t PageLink::connection_id() const { return state_->settings.connection_id; }
const std::string &PageLink::path() const { return state_->settings.path; }
const std::string &PageLink::origin() const { return state_->settings.origin; }
std::string PageLink::TabId() const { return state_->TabId(); }

void PageLink::QueueRequest(std::string text) {
  {
    std::lock_guard lock(state_->outbound_mutex);
    state_->outbound.push_back(std::move(text));
  }
  state_->outbound_signal.notify_one();
}

void PageLink::QueueForPage(std::string_view text) { state_->QueueForPage(text); }

bool PageLink::Close(StragglerThreads &stragglers) {
  bool ended = false;
  std::call_once(closed_, [this, &stragglers, &ended] {
    const auto &s = state_->settings;
    // The host drops the tab's registrations; it does not answer.
    state_->router.SendToModule(s.connection_id, s.module_key,
                                BuildTabCloseNotice(s.module_key, state_->TabId()), {});
    ended = StopThreads(stragglers);
  });
  return ended;
}

bool PageLink::StopThreads(StragglerThreads &stragglers) {
  state_->running.request_stop();  // wakes both queue waits and a wait for the module host
  const bool reply_ended = StopWorker(reply_thread_, stragglers);
  const bool forwarder_ended = StopWorker(forwarder_thread_, stragglers);
  state_->DetachOutput();
  return reply_ended && forwarder_ended;
}

PageLink::Worker PageLink::StartWorker(std::shared_ptr<State> state, void (*body)(State &)) {
  std::promise<void> ended;
  Worker worker;
  worker.ended = ended.get_future();
  worker.thread = std::thread([state = std::move(state), body, ended = std::move(ended)]() mutable {
    body(*state);
    ended.set_value();
  });
  return worker;
}

bool PageLink::StopWorker(Worker &worker, StragglerThreads &stragglers) {
  if (!worker.thread.joinable()) return true;
  if (worker.ended.wait_for(kThreadEndBound) == std::future_status::ready) {
    worker.thread.join();
    return true;
  }
  stragglers.Adopt(std::move(worker.thread));
  return false;
}

}  // namespace lattix
