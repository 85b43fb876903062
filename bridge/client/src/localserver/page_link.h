// One page connection's link to its module host: a forwarder thread that sends the page's
// checked requests, in order, to the module host of the path's module key, and a reply thread
// that delivers replies and callback messages back to the page, filtered by the page's tab id.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channel/module_router.h"
#include "localserver/straggler_threads.h"

namespace lattix {

// What a link needs of its connection. Both calls come from link threads; the connection hands
// the frames to its own executor (one write in flight there).
class PageOutput {
 public:
  virtual ~PageOutput() = default;
  // One text frame with the text unchanged.
  virtual void Deliver(std::string text) = 0;
  // An empty text frame, a close frame without payload, then the connection closes.
  virtual void Refuse() = 0;
};

struct PageLinkSettings {
  std::uint32_t connection_id = 0;
  std::string module_key;  // first path segment, ".", second path segment
  std::string path;        // the URL path of the opening request
  std::string origin;      // the opening request's Origin header, or empty
};

class PageLink {
 public:
  // How long each thread may take to end once the link closes.
  static constexpr std::chrono::milliseconds kThreadEndBound{3000};

  // Starts both threads. The router must outlive the link and its stragglers.
  PageLink(ModuleRouter &router, PageLinkSettings settings, std::shared_ptr<PageOutput> output);
  // Stops and joins both threads if Close was never called (no tab-close notice then).
  ~PageLink();
  PageLink(const PageLink &) = delete;
  PageLink &operator=(const PageLink &) = delete;

  std::uint32_t connection_id() const;
  const std::string &path() const;
  const std::string &origin() const;
  // Empty until the first request is forwarded; then that request's "tabid", for good.
  std::string TabId() const;

  // A checked request for the module host (network thread).
  void QueueRequest(std::string text);
  // A reply or callback message for the page (pipe threads).
  void QueueForPage(std::string_view text);

  // The close steps: the tab-close notice to the module host, then both threads stopped, each
  // waited for at most kThreadEndBound; a thread still running then goes to stragglers. After
  // Close nothing reaches the page any more. Only the first call does anything. True when
  // both threads ended within their bound.
  bool Close(StragglerThreads &stragglers);

 private:
  struct State;
  struct Worker {
    std::thread thread;
    std::future<void> ended;
  };
  static Worker StartWorker(std::shared_ptr<State> state, void (*body)(State &));
  static bool StopWorker(Worker &worker, StragglerThreads &stragglers);
  bool StopThreads(StragglerThreads &stragglers);

  std::shared_ptr<State> state_;
  std::once_flag closed_;
  Worker reply_thread_;
  Worker forwarder_thread_;
};

}  // namespace lattix
