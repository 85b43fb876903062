/*
 * Holds sessions weakly, keyed by address, so that CloseAll can shut them down without the map
 * keeping them alive.
 */
#include "localserver/page_sessions.h"

#include <utility>

#include "localserver/page_session.h"

namespace lattix {

bool PageSessions::Opened(const std::shared_ptr<PageSession> &session) {
  if (closed_all_) return false;
  open_.emplace(session.get(), session);
  return true;
}

void PageSessions::Closed(const PageSession *session) { open_.erase(session); }

void PageSessions::CloseAll() {
  closed_all_ = true;
  // Emptied first because Shutdown can reach Closed, which erases from open_ during this loop.
  auto open = std::exchange(open_, {});
  for (auto &[key, weak] : open) {
    if (auto session = weak.lock()) session->Shutdown();
  }
}

}  // namespace lattix
