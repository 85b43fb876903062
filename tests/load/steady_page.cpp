/*
 * Drives one page from a thread of its own: Run keeps the window filled through SendNext and
 * passes each message it receives to Record, which matches it by id and updates the tally. The
 * request queue and the two id sets belong to that thread, while tally_ is also read by others and
 * so changes only under mutex_. Stop merely raises a flag; the thread then drains what is in
 * flight, writes the final counts and sets ended_ last.
 */
#include "steady_page.h"

#include <algorithm>
#include <chrono>

#include "channel/json.h"
#include "service_fixture.h"

namespace lattix::test {

namespace {

// The id a response message answers; empty for anything else.
std::string ResponseId(const std::string &text) {
  const JsonTree tree = JsonParse(text);
  if (!tree) return {};
  return std::string(JsonStringMember(JsonGetMember(*tree, "response"), "id"));
}

}  // namespace

SteadyPage::SteadyPage(std::unique_ptr<PageClient> client, std::string tab, std::string fname,
                       milliseconds reply_limit)
    : client_(std::move(client)),
      tab_(std::move(tab)),
      fname_(std::move(fname)),
      reply_limit_(reply_limit) {
  // Started in the body, when every member that Run uses has been initialized.
  thread_ = std::thread([this] { Run(); });
}

SteadyPage::~SteadyPage() { Stop(); }

void SteadyPage::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool SteadyPage::WaitEnded(milliseconds limit) {
  if (!WaitUntil([this] { return ended_.load(); }, limit)) return false;
  if (thread_.joinable()) thread_.join();
  return true;
}

PageTally SteadyPage::Tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

void SteadyPage::Run() {
  constexpr milliseconds kQuiet{1000};
  while (!stop_ && !client_->closed()) {
    if (static_cast<int>(in_flight_.size()) < kWindow) {
      if (!SendNext()) break;
      continue;
    }
    const auto text = client_->Receive(kQuiet);
    if (text) {
      // With four requests in flight, a silent second sends a fifth. If its reply comes, Record
      // counts the first four as lost and the window opens again.
      Record(*text);
    } else if (!client_->closed() && static_cast<int>(in_flight_.size()) < 2 * kWindow) {
      if (!SendNext()) break;
    }
  }
  // What is in flight may still be answered.
  const auto deadline = std::chrono::steady_clock::now() + reply_limit_;
  while (!in_flight_.empty() && !client_->closed() && std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Only the time left is waited for, so a trickle of replies cannot stretch the reply limit.
    if (const auto text = client_->Receive(left)) Record(*text);
  }
  {
    std::lock_guard lock(mutex_);
    tally_.unresolved = static_cast<int>(in_flight_.size());
    tally_.closed = client_->closed();
  }
  ended_ = true;
}

bool SteadyPage::SendNext() {
  Request request;
  request.id = tab_ + "-" + std::to_string(next_++);
  request.tabid = tab_;
  request.fname = fname_;
  if (!client_->Send(request.Text())) return false;
  // Queued only after a successful send, so a failed one uses up a number but never counts as sent
  // or unresolved.
  in_flight_.push_back(request.id);
  std::lock_guard lock(mutex_);
  ++tally_.sent;
  return true;
}

void SteadyPage::Record(const std::string &text) {
  const std::string id = ResponseId(text);
  std::lock_guard lock(mutex_);
  const auto found = std::find(in_flight_.begin(), in_flight_.end(), id);
  if (found != in_flight_.end()) {
    // Replies come in request order: whatever was sent before this one is not coming.
    for (auto it = in_flight_.begin(); it != found; ++it) lost_.insert(*it);
    tally_.lost += static_cast<int>(found - in_flight_.begin());
    in_flight_.erase(in_flight_.begin(), std::next(found));
    answered_.insert(id);
    ++tally_.answered;
  } else if (lost_.erase(id) > 0) {
    answered_.insert(id);
    ++tally_.late;
  } else if (answered_.contains(id)) {
    ++tally_.duplicate;
  } else {
    ++tally_.foreign;
  }
}

}  // namespace lattix::test
