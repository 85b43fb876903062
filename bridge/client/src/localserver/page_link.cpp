/*
 * Passes texts between one page and its module host through the router. Open registers the link
 * for replies, the first request fixes the tab id they are filtered by, and Close ends both
 * directions.
 */
#include "localserver/page_link.h"

#include "channel/json.h"
#include "channel/messages.h"
#include "localserver/page_checks.h"

namespace lattix {

PageLink::PageLink(ModuleRouter &router, PageLinkSettings settings, PageOutput &output)
    : router_(router), settings_(std::move(settings)), output_(output) {}

bool PageLink::Open() {
  if (!router_.GetOrStartChannel(settings_.module_key)) return false;
  // weak_from_this gives an empty pointer unless a shared_ptr already owns the link, so this
  // cannot move into the constructor.
  router_.RegisterPageSink(settings_.connection_id, settings_.module_key, weak_from_this());
  return true;
}

void PageLink::QueueRequest(std::string_view text, std::string_view tab_id) {
  if (closed_) return;
  if (!tab_id_set_) {
    tab_id_set_ = true;
    tab_id_ = tab_id;
  }
  if (router_.SendToModule(settings_.connection_id, settings_.module_key, text) == SendResult::kOverLimit) {
    output_.Refuse();
  }
}

void PageLink::OnModuleText(std::string_view text) {
  if (closed_) return;
  if (ReplyPassesFilter(text, tab_id_)) output_.Deliver(text);
}

void PageLink::Close() {
  if (closed_) return;
  // Set before the notice goes out, so a text arriving during that call is dropped.
  closed_ = true;
  // The host drops the tab's registrations; it does not answer.
  router_.SendTabCloseNotice(settings_.connection_id, settings_.module_key,
                             BuildTabCloseNotice(settings_.module_key, tab_id_));
}

}  // namespace lattix
