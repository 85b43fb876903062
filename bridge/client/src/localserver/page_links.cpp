/*
 * Keeps the open links by id and runs the close of each on its own thread. Closed and CloseAll
 * both take links out of open_ under mutex_, so whichever comes first closes a link and the other
 * finds it gone. Finished threads are joined at a later Closed, the rest in CloseAll.
 */
#include "localserver/page_links.h"

namespace lattix {

PageLinks::~PageLinks() {
  CloseAll();
  stragglers_.JoinAll();
}

std::shared_ptr<PageLink> PageLinks::Open(PageLinkSettings settings, std::shared_ptr<PageOutput> output) {
  std::lock_guard lock(mutex_);
  if (closed_all_) return nullptr;
  settings.connection_id = ids_.Allocate();
  auto link = std::make_shared<PageLink>(router_, std::move(settings), std::move(output));
  open_.emplace(link->connection_id(), link);
  return link;
}

void PageLinks::Closed(const std::shared_ptr<PageLink> &link) {
  std::lock_guard lock(mutex_);
  ReapClosed();
  if (open_.erase(link->connection_id()) == 0) return;  // already closed by CloseAll
  StartClosing(link);
}

void PageLinks::CloseAll() {
  std::list<Closing> closing;
  {
    std::lock_guard lock(mutex_);
    closed_all_ = true;
    for (auto &[id, link] : open_) StartClosing(std::move(link));
    open_.clear();
    // Moved out so that the joins run without mutex_ and a slow close does not block Open or
    // Closed.
    closing.swap(closing_);
  }
  for (Closing &c : closing) c.thread.join();
}

void PageLinks::StartClosing(std::shared_ptr<PageLink> link) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, link = std::move(link), done] {
    // An id goes back only when no thread of its link can still use it.
    if (link->Close(stragglers_)) ids_.Release(link->connection_id());
    done->store(true);
  });
  closing_.push_back(Closing{std::move(thread), std::move(done)});
}

void PageLinks::ReapClosed() {
  for (auto it = closing_.begin(); it != closing_.end();) {
    // The flag is set as the thread's last step, so this join barely waits although mutex_ is
    // held.
    if (it->done->load()) {
      it->thread.join();
      it = closing_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace lattix
