// Many pages on one module host at once: every reply and every callback message reaches the
// page it belongs to, exactly once, replies in the order of their requests; replies for another
// tab id reach no page at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "channel/json.h"
#include "service_fixture.h"
#include "soak_counts.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPages = 32;
// Replies a page may wait for at once: the page keeps its module host's pipe busy.
constexpr int kWindow = 8;

// One page: its own tab id, what it expects and what it got.
struct PageRun {
  int index = 0;
  std::string tab;
  std::unique_ptr<PageClient> client;
  std::map<std::string, int> replies;    // request id -> replies seen
  std::map<std::string, int> callbacks;  // token of a "later" request -> callback messages seen
  std::vector<std::string> sent_order;   // ids whose reply is expected, in sending order
  std::vector<std::string> reply_order;  // ids as their replies arrived
  std::vector<std::string> strays;       // texts that belong to no expectation of this page
  std::string broken;                    // a reply whose content does not match its request
  bool receive_failed = false;

  int Outstanding() const {
    return static_cast<int>(
        std::count_if(replies.begin(), replies.end(), [](const auto &r) { return r.second == 0; }));
  }
  bool Complete() const {
    const auto none = [](const auto &entry) { return entry.second == 0; };
    return std::none_of(replies.begin(), replies.end(), none) &&
           std::none_of(callbacks.begin(), callbacks.end(), none);
  }

  void Record(const std::string &text) {
    const JsonTree tree = JsonParse(text);
    if (!tree) return strays.push_back(text);
    const json_value &response = JsonGetMember(*tree, "response");
    const std::string id(JsonStringMember(response, "id"));
    const json_value &payload = JsonGetMember(response, "reply");
    if (id == "setcallback") {
      const std::string token(JsonStringMember(payload, "token"));
      const auto found = callbacks.find(token);
      if (found == callbacks.end()) return strays.push_back(text);
      ++found->second;
      const std::string name(JsonStringMember(response, "callback"));
      if (!name.starts_with("cb-" + std::to_string(index) + "-")) broken = text;
      return;
    }
    const auto found = replies.find(id);
    if (found == replies.end()) return strays.push_back(text);
    ++found->second;
    reply_order.push_back(id);
    // {"response": {"id", "tabid", "status", "reply": {"reply":{"status":"0", "reply":{"token"}}}}}
    const std::string token(
        JsonStringMember(JsonGetMember(JsonGetMember(payload, "reply"), "reply"), "token"));
    if (JsonStringMember(response, "tabid") != tab ||
        JsonStringMember(response, "status") != "TRUE" || token != id) {
      broken = text;
    }
  }

  bool ReceiveOne(milliseconds limit) {
    const auto text = client->Receive(limit);
    if (!text) return false;
    Record(*text);
    return true;
  }
};

// Sends count requests of mixed kinds, at most kWindow replies outstanding, then waits for
// everything expected. The first request registers the page's callback and fixes its tab id.
void DrivePage(PageRun &page, const std::vector<std::string> &other_tabs, int count,
               unsigned seed) {
  std::minstd_rand random(seed);
  for (int n = 0; n < count; ++n) {
    Request request;
    request.id = "p" + std::to_string(page.index) + "-" + std::to_string(n);
    request.tabid = page.tab;
    request.fname = "reply";
    bool expected = true;
    const unsigned kind = n == 0 ? 0 : random() % 20;
    if (kind == 0) {  // a callback registration, under a new name
      request.cmd = "setcallback";
      request.callback = "cb-" + std::to_string(page.index) + "-" + std::to_string(n);
    } else if (kind <= 2) {  // a result later, as a callback message
      request.fname = "later";
      page.callbacks[request.id] = 0;
    } else if (kind <= 5) {  // another page's tab: that page must not get the reply, nor this one
      request.tabid = other_tabs[random() % other_tabs.size()];
      expected = request.tabid == page.tab;
    } else if (kind == 6) {  // a tab no page has
      request.tabid = "gone-" + request.id;
      expected = false;
    }
    if (expected) {
      page.replies[request.id] = 0;
      page.sent_order.push_back(request.id);
    }
    if (!page.client->Send(request.Text())) {
      page.receive_failed = true;
      return;
    }
    while (page.Outstanding() > kWindow) {
      if (!page.ReceiveOne(kReplyLimit)) {
        page.receive_failed = true;
        return;
      }
    }
  }
  while (!page.Complete()) {
    if (!page.ReceiveOne(kReplyLimit)) {
      page.receive_failed = true;
      return;
    }
  }
}

using ReplyRouting = ServiceTest;

TEST_F(ReplyRouting, EveryReplyReachesItsPageExactlyOnce) {
  const int count = SoakCount("LATTIX_SOAK_REQUESTS", 300);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(count) +
               " requests per page");
  ASSERT_TRUE(StartService());

  std::vector<PageRun> pages(kPages);
  std::vector<std::string> tabs;
  for (int i = 0; i < kPages; ++i) {
    pages[i].index = i;
    pages[i].tab = "tab-" + std::to_string(i) + "-" + std::to_string(seed % 100000);
    pages[i].client = Open();
    ASSERT_TRUE(pages[i].client);
    tabs.push_back(pages[i].tab);
  }
  {
    std::vector<std::jthread> drivers;
    for (int i = 0; i < kPages; ++i) {
      drivers.emplace_back(
          [&, i] { DrivePage(pages[i], tabs, count, seed + static_cast<unsigned>(i)); });
    }
  }
  // Whatever comes late: a second copy of a reply, or one that went to the wrong page.
  std::this_thread::sleep_for(500ms);
  for (PageRun &page : pages) {
    while (page.ReceiveOne(50ms)) {
    }
  }

  int lost = 0, duplicated = 0, strays = 0, out_of_order = 0, total = 0;
  for (const PageRun &page : pages) {
    for (const auto *expectations : {&page.replies, &page.callbacks}) {
      for (const auto &[id, seen] : *expectations) {
        ++total;
        if (seen == 0) ++lost;
        if (seen > 1) ++duplicated;
      }
    }
    strays += static_cast<int>(page.strays.size());
    std::vector<std::string> first_arrivals;
    std::set<std::string> arrived;
    for (const std::string &id : page.reply_order) {
      if (arrived.insert(id).second) first_arrivals.push_back(id);
    }
    if (first_arrivals != page.sent_order) ++out_of_order;
    EXPECT_FALSE(page.receive_failed)
        << "page " << page.index << " stopped hearing from the service";
    EXPECT_EQ(page.broken, "") << "page " << page.index;
    if (!page.strays.empty())
      ADD_FAILURE() << "page " << page.index << " got " << page.strays.front();
  }
  EXPECT_EQ(lost, 0) << "of " << total;
  EXPECT_EQ(duplicated, 0) << "of " << total;
  EXPECT_EQ(strays, 0);
  EXPECT_EQ(out_of_order, 0) << "pages whose replies came out of order";
  EXPECT_TRUE(service().IsRunning());
}

}  // namespace
}  // namespace lattix::test
