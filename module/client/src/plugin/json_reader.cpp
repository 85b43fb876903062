/*
 * Parses text into an owned tree and reads it through lookups that answer a mismatch with
 * json_value_none or an empty view. Lookups can therefore be nested without checks between them: a
 * missing "exfunc" simply makes its "args" missing too.
 */
#include "json_reader.h"

namespace lattix::dex {

void JsonDeleter::operator()(json_value *tree) const { json_value_free(tree); }

JsonDocument ParseJson(std::string_view text) {
  json_settings settings{};
  char error[json_error_max];
  return JsonDocument(json_parse_ex(&settings, text.data(), text.size(), error));
}

bool IsValidJson(std::string_view text) { return ParseJson(text) != nullptr; }

const json_value &Member(const json_value &value, std::string_view name) {
  if (value.type != json_object) return json_value_none;
  for (const json_object_entry &entry : value.u.object) {
    if (std::string_view(entry.name, entry.name_length) == name) return *entry.value;
  }
  return json_value_none;
}

const json_value &FirstElement(const json_value &value) {
  if (value.type != json_array || value.u.array.length == 0) return json_value_none;
  return *value.u.array.values[0];
}

std::string_view StringOf(const json_value &value) {
  if (value.type != json_string) return {};
  // Points into the tree, so it is valid only while the JsonDocument lives.
  return std::string_view(value.u.string.ptr, value.u.string.length);
}

}  // namespace lattix::dex
