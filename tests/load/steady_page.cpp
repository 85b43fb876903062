#include "steady_page.h"

#include <chrono>
#include <set>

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
  std::set<std::string> answered;
  std::set<std::string> lost;
  for (int n = 0; !stop_; ++n) {
    Request request;
    request.id = tab_ + "-" + std::to_string(n);
    request.tabid = tab_;
    request.fname = fname_;
    if (!client_->Send(request.Text())) break;
    {
      std::lock_guard lock(mutex_);
      ++tally_.sent;
    }
    for (;;) {
      const auto text = client_->Receive(reply_limit_);
      std::lock_guard lock(mutex_);
      if (!text) {
        if (!client_->closed()) {
          ++tally_.lost;
          lost.insert(request.id);
        }
        break;
      }
      const std::string id = ResponseId(*text);
      if (id == request.id) {
        ++tally_.answered;
        answered.insert(id);
        break;
      }
      if (lost.erase(id) > 0) {
        ++tally_.late;
        answered.insert(id);
      } else if (answered.contains(id)) {
        ++tally_.duplicate;
      } else {
        ++tally_.foreign;
      }
    }
    if (client_->closed()) break;
  }
  {
    std::lock_guard lock(mutex_);
    tally_.closed = client_->closed();
  }
  ended_ = true;
}

}  // namespace lattix::test
