// A page that keeps a few requests in flight from a thread of its own, until it is stopped or the
// service closes it, and matches every reply to its request by id. A page's replies come in the
// order of its requests, so a reply tells that every earlier request still unanswered is lost.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "page_client.h"

namespace lattix::test {

struct PageTally {
  int sent = 0;
  int answered = 0;
  int lost = 0;         // unanswered when a later request was answered
  int late = 0;         // answered after a later request was (out of order)
  int duplicate = 0;    // a second reply to one request
  int foreign = 0;      // a reply to no request of this page, or not a reply at all
  int unresolved = 0;   // still unanswered when the page stopped (limit passed, or closed)
  bool closed = false;  // the service closed the page
};

class SteadyPage {
 public:
  // Requests in flight at once, normally; a page that hears nothing for a second sends one more
  // (up to twice as many), so requests lost in a killed host are found out by a later reply.
  static constexpr int kWindow = 4;

  // fname: what the plug-in is asked (see load_plugin.cpp). tab: the page's tab id, also the
  // prefix of every request id. reply_limit: how long a stopped page waits for what is in flight.
  SteadyPage(std::unique_ptr<PageClient> client, std::string tab, std::string fname,
             milliseconds reply_limit = milliseconds(10000));
  ~SteadyPage();
  SteadyPage(const SteadyPage &) = delete;
  SteadyPage &operator=(const SteadyPage &) = delete;

  // Stops sending, waits up to the reply limit for what is in flight, and joins the thread.
  void Stop();
  // Joins the thread once it has ended by itself (the page closed); false when it runs past limit.
  bool WaitEnded(milliseconds limit);
  // Safe at any time; final once the thread has ended.
  PageTally Tally() const;
  const std::string &tab() const { return tab_; }

 private:
  void Run();
  bool SendNext();
  void Record(const std::string &text);

  std::unique_ptr<PageClient> client_;
  const std::string tab_;
  const std::string fname_;
  const milliseconds reply_limit_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  mutable std::mutex mutex_;
  PageTally tally_;
  // The page thread's own: requests in flight (oldest first), and what became of the others.
  int next_ = 0;
  std::deque<std::string> in_flight_;
  std::set<std::string> answered_;
  std::set<std::string> lost_;
  std::thread thread_;
};

}  // namespace lattix::test
