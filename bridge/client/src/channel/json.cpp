#include "channel/json.h"

#include <cstring>

namespace lattix {

void JsonFree(json_value *tree) {
  // json-parser's own release walks the tree through the parent links, not the call stack.
  if (tree != nullptr) json_value_free(tree);
}

JsonTree JsonParse(std::string_view text) {
  json_settings settings;
  std::memset(&settings, 0, sizeof settings);
  char error[json_error_max] = {};
  return JsonTree(json_parse_ex(&settings, text.data(), text.size(), error));
}

const json_value &JsonGetMember(const json_value &value, std::string_view name) {
  if (value.type != json_object) return json_value_none;
  for (const json_object_entry &entry : value.u.object) {
    // Compare by length: a member name may hold an escaped NUL.
    if (std::string_view(entry.name, entry.name_length) == name) return *entry.value;
  }
  return json_value_none;
}

bool JsonIsValid(std::string_view text) { return JsonParse(text) != nullptr; }

std::string_view JsonStringMember(const json_value &value, std::string_view name) {
  const json_value &member = JsonGetMember(value, name);
  if (member.type != json_string) return {};
  return std::string_view(member.u.string.ptr, member.u.string.length);
}

bool JsonFlagMember(const json_value &value, std::string_view name) {
  const json_value &member = JsonGetMember(value, name);
  return member.type == json_boolean && member.u.boolean != 0;
}

}  // namespace lattix
