// JSON access shared by the service and the module host, on json-parser.
//
// Reading rules: a string field is the member's text when it is a JSON string, else empty; a flag
// is true only for the literal true; the first member of a name wins; names match exactly.
#pragma once

#include <json-parser/json.h>

#include <memory>
#include <string>
#include <string_view>

namespace lattix {

// Releases a parse tree without recursion, so a deeply nested text cannot exhaust the stack.
void JsonFree(json_value *tree);

struct JsonTreeDeleter {
  void operator()(json_value *tree) const { JsonFree(tree); }
};
using JsonTree = std::unique_ptr<json_value, JsonTreeDeleter>;

// Parses with json-parser's extended entry and all settings zero; null when not valid JSON.
JsonTree JsonParse(std::string_view text);

// The first member called name when value is an object that has one, else the shared "none"
// value (type json_none). Never null, so calls chain.
const json_value &JsonGetMember(const json_value &value, std::string_view name);

// Parses, frees, and says whether the parse succeeded.
bool JsonIsValid(std::string_view text);

// The reading rules on one member.
std::string_view JsonStringMember(const json_value &value, std::string_view name);
bool JsonFlagMember(const json_value &value, std::string_view name);

}  // namespace lattix
