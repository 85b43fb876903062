/*
 * Builds the JSON texts for replies, version reports, callbacks and tab closing by joining fixed
 * pieces with the caller's values. Each builder returns a new string and keeps no state, so calls
 * need no order. Values placed between quotes must already be fit for a JSON string, since nothing
 * here parses or checks the result.
 */
#include "channel/messages.h"

#include <initializer_list>

namespace lattix {
namespace {

// Joins the pieces into one text with a single allocation.
std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

// A reply goes in without quotes, as a JSON value of its own; an empty one would leave nothing
// after the colon and break the whole text.
std::string_view ReplyOrEmptyObject(std::string_view reply) {
  return reply.empty() ? std::string_view("{}") : reply;
}

}  // namespace

std::string BuildResponse(std::string_view id, std::string_view tabid, std::string_view status,
                          std::string_view reply, std::string_view callback) {
  return Concat({R"({"response": {"id": ")", id, R"(", "tabid":")", tabid, R"(", "status":")",
                 status, R"(", "reply":)", ReplyOrEmptyObject(reply), R"(, "callback": ")",
                 callback, R"("}})"});
}

std::string BuildEchoReply(std::string_view request) {
  return Concat({R"({"reply":{"status":"0", "reply":)", request, "}}"});
}

std::string BuildModuleArray(const std::vector<ModuleVersion> &modules) {
  std::string text = "[";
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // The comma goes before each element but the first, so an empty list gives [].
    if (i > 0) text += ',';
    text += Concat({R"({"name":")", modules[i].name, R"(","version":")", modules[i].version,
                    R"("})"});
  }
  text += ']';
  return text;
}

std::string BuildVersionText(std::string_view id, std::string_view tabid, std::string_view daemon,
                             std::string_view ex, std::string_view module_array) {
  // No trailing comma here: each later piece brings its own, so id and tabid can each be left out.
  std::string text = R"({"get_versions": true)";
  if (!id.empty()) text += Concat({R"(, "id": ")", id, R"(")"});
  if (!tabid.empty()) text += Concat({R"(, "tabid": ")", tabid, R"(")"});
  text += Concat({", ", R"("daemon":")", daemon, R"(","ex":")", ex, R"(","m":)", module_array,
                  "}"});
  return text;
}

// The tabid is always empty: its opening quote is followed directly by the closing one.
std::string BuildCallbackMessage(std::string_view callback_name, std::string_view reply) {
  return Concat({R"({"response":{"id":"setcallback", "tabid":")", R"(", "callback":")",
                 callback_name, R"(", "reply":)", ReplyOrEmptyObject(reply), "}}"});
}

std::string BuildTabCloseNotice(std::string_view module_key, std::string_view tabid) {
  return Concat({R"({"id": ")", module_key,
                 R"(", "module": "_all_", "cmd": "native", "origin": "", "exfunc": {"fname": "__tab_status__", "args": ["close"]}, "callback": "", "tabid": ")",
                 tabid, R"("})"});
}

}  // namespace lattix
