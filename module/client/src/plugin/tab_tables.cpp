/*
 * Keeps each tab's callbacks and result target in maps that share one mutex. Registration fills
 * them through EnsureTab, AddCallback and a Keep method, RouteFor copies out what a delivery
 * needs, and DropTab or Clear empties them. The lock is held only inside a method, so a route is
 * used after it is released.
 */
#include "tab_tables.h"

#include <utility>

namespace lattix::dex {

void TabTables::Clear() {
  // Released after the lock is let go: a Release may run code of the host's.
  std::map<std::string, platform::DispatchRef> released;
  std::lock_guard lock(mutex_);
  callbacks_.clear();
  host_tags_.clear();
  released.swap(dispatch_);
}

void TabTables::EnsureTab(const std::string &tab) {
  std::lock_guard lock(mutex_);
  callbacks_.try_emplace(tab);
}

void TabTables::DropTab(const std::string &tab, std::uint32_t host_mode) {
  // Declared before the lock and so destroyed after it: the extracted interface is released with
  // the mutex free.
  decltype(dispatch_)::node_type released;
  std::lock_guard lock(mutex_);
  if (host_mode == kHostModeDispatch) released = dispatch_.extract(tab);
  if (host_mode == kHostModeBridge) host_tags_.erase(tab);
  callbacks_.erase(tab);
}

void TabTables::KeepDispatch(const std::string &tab, platform::DispatchRef dispatch) {
  platform::DispatchRef unused;
  std::lock_guard lock(mutex_);
  // The insert creates an empty reference first; dispatch is moved in only if the tab was new.
  auto [place, added] = dispatch_.try_emplace(tab);
  if (added) {
    place->second = std::move(dispatch);
  } else {
    unused = std::move(dispatch);
  }
}

void TabTables::KeepHostTag(const std::string &tab, std::uintptr_t host_tag) {
  std::lock_guard lock(mutex_);
  host_tags_.try_emplace(tab, host_tag);
}

void TabTables::AddCallback(const std::string &key, const std::string &callback_id,
                            const std::string &callback_name) {
  std::lock_guard lock(mutex_);
  callbacks_[key][callback_id] = callback_name;
}

std::optional<TabTables::ResultRoute> TabTables::RouteFor(const std::string &tab,
                                                          std::uint32_t host_mode) const {
  std::lock_guard lock(mutex_);
  auto list = callbacks_.find(tab);
  // A tab known only through EnsureTab has an empty list, and begin() below needs an entry.
  if (list == callbacks_.end() || list->second.empty()) return std::nullopt;
  ResultRoute route;
  route.callback_id = list->second.begin()->first;
  route.callback_name = list->second.begin()->second;
  if (host_mode == kHostModeDispatch) {
    auto found = dispatch_.find(tab);
    if (found == dispatch_.end()) return std::nullopt;
    // The route's own reference keeps the interface alive if another thread drops the tab before
    // the call is made.
    route.dispatch = found->second.Share();
  } else if (host_mode == kHostModeBridge) {
    auto found = host_tags_.find(tab);
    if (found == host_tags_.end()) return std::nullopt;
    route.host_tag = found->second;
  }
  return route;
}

}  // namespace lattix::dex
