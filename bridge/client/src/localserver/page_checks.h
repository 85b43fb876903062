// The checks a page connection applies, as pure functions: paths, origins, required fields and
// the reply filter.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "channel/page_request.h"

namespace lattix {

// Besides "/", the only paths served; each names its module key by its first two segments.
inline constexpr std::array<std::string_view, 7> kAllowedPaths = {
    "/devnorvane/devlattix/Call", "/norvane/tidewell/Call",  "/norvane/linnetry/Call",
    "/norvane/quorbit/Call",      "/pellucor/harbinor/Call", "/talvora/mirelle/Call",
    "/vellumor/velattix/Call",
};

// "/" or one of the allowed paths, with at most one trailing "/" ignored. Case counts.
bool IsAllowedPath(std::string_view path);

// "/a/b/rest" gives "a.b"; nothing unless the path splits into three non-empty parts.
std::optional<std::string> ModuleKeyOfPath(std::string_view path);

// True when the request's "origin" is not empty and equals the handshake's Origin header, both
// taken without the port (whatever follows the first ":" after "://").
bool OriginMatches(std::string_view header_origin, const PageRequest &request);

// A version request needs "m", "origin" and "tabid"; a command needs "cmd" of "native" or
// "setcallback" and non-empty "cmd", "id", "module", "origin" and "tabid".
bool HasRequiredFields(const PageRequest &request);

// Whether a reply or callback text reaches a page whose tab id is tab_id: response messages
// and version answers only when they name that tab (callback messages always), anything else
// (not JSON included) always.
bool ReplyPassesFilter(std::string_view text, std::string_view tab_id);

}  // namespace lattix
