// A page that sends requests one at a time from a thread of its own, until it is stopped or the
// service closes it, and matches every reply to its request by id.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "page_client.h"

namespace lattix::test {

struct PageTally {
  int sent = 0;
  int answered = 0;     // the reply to the request waited for
  int lost = 0;         // no reply within the limit
  int late = 0;         // the reply of a request counted lost, arriving later
  int duplicate = 0;    // a second reply to one request
  int foreign = 0;      // a reply to no request of this page, or not a reply at all
  bool closed = false;  // the service closed the page
};

class SteadyPage {
 public:
  // fname: what the plug-in is asked (see load_plugin.cpp). tab: the page's tab id, also the
  // prefix of every request id.
  SteadyPage(std::unique_ptr<PageClient> client, std::string tab, std::string fname,
             milliseconds reply_limit = milliseconds(5000));
  ~SteadyPage();
  SteadyPage(const SteadyPage &) = delete;
  SteadyPage &operator=(const SteadyPage &) = delete;

  // Stops sending after the request in progress and joins the thread.
  void Stop();
  // Joins the thread once it has ended by itself (the page closed); false when it runs past limit.
  bool WaitEnded(milliseconds limit);
  // Safe at any time; final once the thread has ended.
  PageTally Tally() const;
  const std::string &tab() const { return tab_; }

 private:
  void Run();
  void Record(const std::string &text, const std::string &waiting_for);

  std::unique_ptr<PageClient> client_;
  const std::string tab_;
  const std::string fname_;
  const milliseconds reply_limit_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  mutable std::mutex mutex_;
  PageTally tally_;
  std::thread thread_;
};

}  // namespace lattix::test
