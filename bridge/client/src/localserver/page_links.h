// The page links of one endpoint: ids for new connections, the links that are open, and the
// close steps of the ones that closed, each run on a thread of its own so that a slow module
// host never holds up the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "channel/module_router.h"
#include "localserver/connection_ids.h"
#include "localserver/page_link.h"
#include "localserver/straggler_threads.h"

namespace lattix {

class PageLinks {
 public:
  explicit PageLinks(ModuleRouter &router) : router_(router) {}
  // Joins every close in progress, then the stragglers.
  ~PageLinks();
  PageLinks(const PageLinks &) = delete;
  PageLinks &operator=(const PageLinks &) = delete;

  // A new link for a connection; null after CloseAll.
  std::shared_ptr<PageLink> Open(PageLinkSettings settings, std::shared_ptr<PageOutput> output);

  // The connection of link has closed: its close steps start on their own thread.
  void Closed(const std::shared_ptr<PageLink> &link);

  // Closes every open link (in parallel) and waits for every close step to end. Later Opens
  // give nothing.
  void CloseAll();

 private:
  struct Closing {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void StartClosing(std::shared_ptr<PageLink> link);  // mutex_ held
  void ReapClosed();                                  // mutex_ held

  ModuleRouter &router_;
  ConnectionIds ids_;
  StragglerThreads stragglers_;
  std::mutex mutex_;
  bool closed_all_ = false;
  std::unordered_map<std::uint32_t, std::shared_ptr<PageLink>> open_;
  std::list<Closing> closing_;
};

}  // namespace lattix
