// The per-tab tables: callbacks a page registered, and where its results go (a dispatch
// interface in host mode 0, the host tag in host mode 5). One lock guards all three, because the
// application library delivers results from its own threads while the host's calls run.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch_object.h"

namespace lattix::dex {

inline constexpr std::uint32_t kHostModeDispatch = 0;
inline constexpr std::uint32_t kHostModeBridge = 5;

class TabTables {
 public:
  // Callback id -> callback name, ordered by bytes: the first pair receives a tab's results.
  using CallbackList = std::map<std::string, std::string>;

  // Empties all three tables, releasing every stored dispatch interface.
  void Clear();
  // Gives the tab an empty callback list unless it has one.
  void EnsureTab(const std::string &tab);
  // Removes the tab from the callback table and from the target table of the host mode.
  void DropTab(const std::string &tab, std::uint32_t host_mode);
  // Store the tab's result target unless it already has one; an existing one is kept.
  void KeepDispatch(const std::string &tab, platform::DispatchRef dispatch);
  void KeepHostTag(const std::string &tab, std::uintptr_t host_tag);
  // Adds or renames one callback of the key.
  void AddCallback(const std::string &key, const std::string &callback_id,
                   const std::string &callback_name);

  struct ResultRoute {
    std::string callback_id;
    std::string callback_name;
    platform::DispatchRef dispatch;  // host mode 0: a reference of our own for the call
    std::uintptr_t host_tag = 0;     // host mode 5
  };
  // Where a result for the tab goes: its first callback and, in modes 0 and 5, its stored target.
  // Nothing when the tab has no callback or, in those modes, no target.
  std::optional<ResultRoute> RouteFor(const std::string &tab, std::uint32_t host_mode) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CallbackList> callbacks_;
  std::map<std::string, platform::DispatchRef> dispatch_;
  std::map<std::string, std::uintptr_t> host_tags_;
};

}  // namespace lattix::dex
