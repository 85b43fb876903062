// The texts the plug-in writes: the reply envelope, the result object, the error object, and the
// escaping steps between them. JSON pieces are concatenated as fixed text; values go in as they
// are unless a step below says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lattix::dex {

// Line feed, carriage return, double quote and tab become backslash escapes, in that order of
// passes. Backslashes are left alone: the inner text has had them doubled already.
std::string EscapeForTextForm(std::string_view text);

// Every backslash becomes two.
std::string DoubleBackslashes(std::string_view text);

// Whether an inner text goes into the JSON form of the envelope: it starts with "[" or "{" and
// the whole text parses.
bool IsJsonInnerText(std::string_view text);

// {"reply":{"status":"<status>", "reply":<inner>}} for JSON, else
// {"reply":{"status":"<status>", "reply":"<escaped inner>"}}.
std::string BuildEnvelope(std::int32_t status, std::string_view inner, bool inner_is_json);

// {"res":"<code>","cmd":"<fname>","sid":"<sid>",<tail>} with the tail chosen by the code.
std::string BuildResultObject(std::int32_t code, std::string_view fname, std::string_view sid);

// {"res":"-1","cmd":"","sid":"","err":"<message>"}
std::string BuildErrorObject(std::string_view message);

}  // namespace lattix::dex
