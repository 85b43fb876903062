/*
 * Joins fixed JSON pieces and given values into reply texts, keeping no state between calls.
 * BuildEnvelope puts an inner text in verbatim or, run through EscapeForTextForm, between quotes;
 * IsJsonInnerText is the test for choosing between the two. DoubleBackslashes has to come before
 * the escaping, because applied afterwards it would double the escapes' own backslashes.
 */
#include "reply_text.h"

#include "json_reader.h"

namespace lattix::dex {
namespace {

inline constexpr std::int32_t kCodeNotLoaded = -100;
inline constexpr std::int32_t kCodeNoAppFunc = -200;

std::string ReplaceAll(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view ResultTail(std::int32_t code) {
  if (code == 0) return R"(,"result":"OK")";
  // Zero is gone by now, so this takes every positive code, however large; only negative ones
  // reach the named cases below.
  if (code > 0) return R"(,"err":"Func_Proc_Err")";
  if (code == kCodeNotLoaded) return R"(,"err":"AMdexApp_Not_Load")";
  if (code == kCodeNoAppFunc) return R"(,"err":"AMdexApp_AppFuc_Not_Exist")";
  return R"(,"err":"UnKnow_Err")";
}

}  // namespace

std::string EscapeForTextForm(std::string_view text) {
  // The passes add backslashes, which no later pass searches for, so nothing is escaped twice.
  std::string out = ReplaceAll(text, '\n', "\\n");
  out = ReplaceAll(out, '\r', "\\r");
  out = ReplaceAll(out, '"', "\\\"");
  return ReplaceAll(out, '\t', "\\t");
}

std::string DoubleBackslashes(std::string_view text) { return ReplaceAll(text, '\\', "\\\\"); }

bool IsJsonInnerText(std::string_view text) {
  // The empty check must come first, as front() needs a character. A leading space already rules
  // the JSON form out.
  if (text.empty() || (text.front() != '[' && text.front() != '{')) return false;
  return IsValidJson(text);
}

std::string BuildEnvelope(std::int32_t status, std::string_view inner, bool inner_is_json) {
  std::string out = R"({"reply":{"status":")" + std::to_string(status) + R"(", "reply":)";
  if (inner_is_json) {
    out += inner;
  } else {
    out += '"';
    out += EscapeForTextForm(inner);
    out += '"';
  }
  out += "}}";
  return out;
}

std::string BuildResultObject(std::int32_t code, std::string_view fname, std::string_view sid) {
  std::string out = R"({"res":")" + std::to_string(code) + '"';
  out += R"(,"cmd":")";
  out += fname;
  out += '"';
  out += R"(,"sid":")";
  out += sid;
  out += '"';
  out += ResultTail(code);
  out += '}';
  return out;
}

std::string BuildErrorObject(std::string_view message) {
  std::string out = R"({"res":"-1","cmd":"","sid":"","err":")";
  out += message;
  out += R"("})";
  return out;
}

}  // namespace lattix::dex
