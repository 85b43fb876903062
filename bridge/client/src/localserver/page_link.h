// One page connection's link to its module host, without threads of its own: the page's
// checked requests go, in order, to the module host of the path's module key; replies and
// callback messages come back filtered by the page's tab id; at close the host gets the
// tab-close notice, the last text it gets from this connection.
//
// Everything runs on the network thread: the session calls in, the router calls back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "channel/module_router.h"

namespace lattix {

// What a link needs of its connection.
class PageOutput {
 public:
  virtual ~PageOutput() = default;
  // One text frame with the text unchanged.
  virtual void Deliver(std::string_view text) = 0;
  // An empty text frame, a close frame without payload, then the connection closes.
  virtual void Refuse() = 0;
};

struct PageLinkSettings {
  std::uint32_t connection_id = 0;
  std::string module_key;  // first path segment, ".", second path segment
  std::string path;        // the URL path of the opening request
  std::string origin;      // the opening request's Origin header, or empty
};

class PageLink : public PageSink, public std::enable_shared_from_this<PageLink> {
 public:
  // The router and the output must outlive the link's use (the output is its session, which
  // owns it).
  PageLink(ModuleRouter &router, PageLinkSettings settings, PageOutput &output);

  // Starts the module host of the key if need be and registers for its replies. False (the
  // page refused) when no host can be started.
  bool Open();

  std::uint32_t connection_id() const { return settings_.connection_id; }
  const std::string &path() const { return settings_.path; }
  const std::string &origin() const { return settings_.origin; }
  // Empty until the first request is forwarded; then that request's "tabid", for good.
  const std::string &tab_id() const { return tab_id_; }

  // A checked request for the module host, with its "tabid". A page whose requests pile up past
  // the limit for its host is refused.
  void QueueRequest(std::string_view text, std::string_view tab_id);

  // A reply or callback message for the page.
  void OnModuleText(std::string_view text) override;

  // The tab-close notice goes to the module host; nothing reaches the page afterwards. Only the
  // first call does anything.
  void Close();

 private:
  ModuleRouter &router_;
  const PageLinkSettings settings_;
  PageOutput &output_;
  std::string tab_id_;
  bool tab_id_set_ = false;
  bool closed_ = false;
};

}  // namespace lattix
