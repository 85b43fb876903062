// The page connections of one endpoint, all on the network thread: ids for new page links, the
// sessions that are open (so that a stop can close every one of them), and the router their
// links use.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "channel/module_router.h"
#include "localserver/connection_ids.h"

namespace lattix {

class PageSession;

class PageSessions {
 public:
  explicit PageSessions(ModuleRouter &router) : router_(router) {}
  PageSessions(const PageSessions &) = delete;
  PageSessions &operator=(const PageSessions &) = delete;

  ModuleRouter &router() { return router_; }
  ConnectionIds &ids() { return ids_; }

  // False once CloseAll has run: the session is closed at once.
  bool Opened(const std::shared_ptr<PageSession> &session);
  void Closed(const PageSession *session);

  // Closes every open session: each link sends its tab-close notice, each socket closes. Later
  // sessions are refused.
  void CloseAll();

  // Expires with this object: a session destroyed later (with the loop) leaves it alone.
  std::weak_ptr<void> LifeToken() const { return life_; }

 private:
  ModuleRouter &router_;
  ConnectionIds ids_;
  bool closed_all_ = false;
  std::unordered_map<const PageSession *, std::weak_ptr<PageSession>> open_;
  std::shared_ptr<void> life_ = std::make_shared<int>(0);
};

}  // namespace lattix
