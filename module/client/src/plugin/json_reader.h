// The plug-in's own JSON access on json-parser (default settings). Reading rules: a string field
// is the member's text when it is a JSON string, else empty; the first member of a name wins.
#pragma once

#include <json-parser/json.h>

#include <memory>
#include <string_view>

namespace lattix::dex {

struct JsonDeleter {
  void operator()(json_value *tree) const;
};
using JsonDocument = std::unique_ptr<json_value, JsonDeleter>;

// Null when the text is not valid JSON.
JsonDocument ParseJson(std::string_view text);
bool IsValidJson(std::string_view text);

// The first member called name when value is an object that has one, else json-parser's "none".
const json_value &Member(const json_value &value, std::string_view name);
// The first element of an array with at least one element, else "none".
const json_value &FirstElement(const json_value &value);
// The text of a string value (which may hold NUL bytes), else empty.
std::string_view StringOf(const json_value &value);

}  // namespace lattix::dex
