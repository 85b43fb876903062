/*
 * Parses and writes registry text files and keeps one hive's keys in memory. Parse turns text into
 * a list of sections with value changes; HiveData::Apply plays that list onto the keys, and
 * Serialize and Export write keys back in the same syntax. LoadHive joins the two for stored hives
 * and accepts neither deletions nor foreign sections. Keys sit in a flat list under their full
 * paths, sorted as a tree; names compare without regard to ASCII case, while their spelling is
 * kept.
 */
#include "reg_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lattix::platform::regtext {
namespace {

// Folds ASCII letters only, independent of the locale, so the bytes of multi-byte UTF-8 characters
// pass unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-folded path in which "\" sorts before every other byte, so that a plain comparison
// orders keys as a tree (a parent right before its children, siblings by name).
std::string TreeSortKey(std::string_view path) {
  // With plain bytes "a-b" would come between "a" and "a\b", because "-" is lower than "\";
  // mapping "\" to 1 keeps "a\b" right after "a".
  std::string key;
  key.reserve(path.size());
  for (char c : path) key.push_back(c == '\\' ? '\x01' : LowerAscii(c));
  return key;
}

// Whether path lies strictly below parent.
bool IsBelow(std::string_view path, std::string_view parent) {
  // The empty path is the hive's root, and any named key lies below it. Elsewhere the "\" test
  // keeps "ab" from counting as a child of "a".
  if (parent.empty()) return !path.empty();
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         EqualNoCase(path.substr(0, parent.size()), parent);
}

bool IsAtOrBelow(std::string_view path, std::string_view parent) {
  return EqualNoCase(path, parent) || IsBelow(path, parent);
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The counterpart of TakeQuoted. Only "\" and the quote are escaped; line breaks would go out as
// they are, so the text should satisfy IsValidText.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The default value has an empty name and is written as "@". A dword 255 named n becomes
// "n"=dword:000000ff; other types are written as quoted text.
std::string ValueLine(const RegistryValue &value) {
  std::string line = value.name.empty() ? std::string("@") : Quote(value.name);
  line += '=';
  if (value.type == RegistryType::kDword) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value.dword));
    line += digits;
  } else {
    line += Quote(value.text);
  }
  return line;
}

void AppendSection(std::string &out, Hive hive, const Key &key) {
  out += '[';
  out += HiveName(hive);
  if (!key.path.empty()) {
    out += '\\';
    out += key.path;
  }
  out += "]\n";
  for (const RegistryValue &value : key.values) {
    out += ValueLine(value);
    out += '\n';
  }
  out += '\n';
}

// Reads a quoted text at the start of rest ("..." with \\ and \" escaped); advances rest past it.
std::optional<std::string> TakeQuoted(std::string_view &rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return text;
    }
    if (c == '\\') {
      if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"')) {
        return std::nullopt;
      }
      // Steps onto the escaped character after the closing-quote test has run, so \" is stored and
      // does not end the text.
      c = rest[++i];
    }
    text.push_back(c);
  }
  return std::nullopt;
}

// At most eight digits, so the shifts lose no bits. "ff" goes 15, then 15 * 16 + 15 = 255. Signs,
// blanks and a "0x" prefix are refused.
std::optional<std::uint32_t> ParseDword(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') {
      digit = LowerAscii(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// "[HIVE\path]" or "[-HIVE\path]", already trimmed.
std::optional<Section> ParseSectionLine(std::string_view line, std::string &why) {
  if (line.size() < 2 || line.back() != ']') {
    why = "a section line must end with \"]\"";
    return std::nullopt;
  }
  std::string_view inner = line.substr(1, line.size() - 2);
  Section section;
  if (!inner.empty() && inner.front() == '-') {
    section.remove = true;
    inner.remove_prefix(1);
  }
  // Without a "\" the whole text is the hive name and the section means the hive's root.
  std::size_t cut = inner.find('\\');
  std::optional<Hive> hive = HiveFromName(inner.substr(0, cut));
  if (!hive) {
    why = "unknown hive \"" + std::string(inner.substr(0, cut)) + "\"";
    return std::nullopt;
  }
  section.hive = *hive;
  section.path = cut == std::string_view::npos ? std::string() : std::string(inner.substr(cut + 1));
  // "[HKEY_USERS]" is the root, but "[HKEY_USERS\]" announces a key and names none, so it is
  // refused.
  if (section.path.empty() && cut != std::string_view::npos) {
    why = "empty key name";
    return std::nullopt;
  }
  if (!IsValidKeyPath(section.path)) {
    why = "empty part in key path";
    return std::nullopt;
  }
  return section;
}

// Needs a line that is not empty; Parse calls it only for lines starting with "@" or a quote. On
// failure it fills why, which is how Parse learns of the error, and on success it leaves why
// alone.
std::optional<ValueChange> ParseValueLine(std::string_view line, std::string &why) {
  ValueChange change;
  std::string_view rest = line;
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else {
    std::optional<std::string> name = TakeQuoted(rest);
    if (!name) {
      why = "bad value name";
      return std::nullopt;
    }
    change.value.name = std::move(*name);
  }
  rest = Trim(rest);
  if (rest.empty() || rest.front() != '=') {
    why = "\"=\" expected after the value name";
    return std::nullopt;
  }
  rest = Trim(rest.substr(1));
  // A bare - deletes the value; in quotes it is an ordinary string.
  if (rest == "-") {
    change.remove = true;
    return change;
  }
  if (!rest.empty() && rest.front() == '"') {
    std::optional<std::string> text = TakeQuoted(rest);
    // TakeQuoted has moved rest past the closing quote, so anything left but blanks is an error.
    if (!text || !Trim(rest).empty()) {
      why = "bad string value";
      return std::nullopt;
    }
    change.value.type = RegistryType::kString;
    change.value.text = std::move(*text);
    return change;
  }
  constexpr std::string_view kDword = "dword:";
  if (rest.size() >= kDword.size() && EqualNoCase(rest.substr(0, kDword.size()), kDword)) {
    std::optional<std::uint32_t> number = ParseDword(rest.substr(kDword.size()));
    if (!number) {
      why = "bad dword value (1 to 8 hex digits expected)";
      return std::nullopt;
    }
    change.value.type = RegistryType::kDword;
    change.value.dword = *number;
    return change;
  }
  why = "unsupported value type (only strings and dword)";
  return std::nullopt;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The explicit length 3 is needed because the set starts with a NUL, at which a plain literal
// would end and match nothing.
bool IsValidText(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The empty path is valid and means the root. Otherwise each part between separators must have at
// least one character.
bool IsValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  if (!IsValidText(path) || path.front() == '\\' || path.back() == '\\') return false;
  return path.find("\\\\") == std::string_view::npos;
}

// All or nothing: the first bad line clears the sections read so far and sets error with its line
// number. Text that is empty or blank gives no sections and no error, even without the header.
ParseResult Parse(std::string_view text) {
  ParseResult result;
  // Drops a UTF-8 byte order mark, which would otherwise make the header comparison fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool header_seen = false;
  std::size_t line_number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty()) continue;
    std::string why;
    // The header must be the first line that is not blank; even a comment may not come before it.
    if (!header_seen) {
      if (line != kHeaderLine) {
        why = "the first line must be \"" + std::string(kHeaderLine) + "\"";
      }
      header_seen = true;
    } else if (line.front() == ';') {
      continue;
    } else if (line.front() == '[') {
      if (std::optional<Section> section = ParseSectionLine(line, why)) {
        result.sections.push_back(std::move(*section));
      }
    } else if (line.front() == '@' || line.front() == '"') {
      // Values belong to the latest section, so there must be one, and it must not be a deletion.
      if (result.sections.empty() || result.sections.back().remove) {
        why = "a value outside a key section";
      } else if (std::optional<ValueChange> change = ParseValueLine(line, why)) {
        result.sections.back().values.push_back(std::move(*change));
      }
    } else {
      why = "neither a section nor a value";
    }
    // Every kind of bad line ends here: the branches only fill why, so a new branch must do the
    // same to be reported.
    if (!why.empty()) {
      result.sections.clear();
      result.error = "line " + std::to_string(line_number) + ": " + why;
      return result;
    }
  }
  return result;
}

// The pointer leads into the key list and is good only until keys are added, removed or sorted.
const Key *HiveData::Find(std::string_view path) const {
  auto it = std::find_if(keys_.begin(), keys_.end(),
                         [&](const Key &key) { return EqualNoCase(key.path, path); });
  return it != keys_.end() ? &*it : nullptr;
}

Key *HiveData::Find(std::string_view path) {
  // Casting const away is sound here, as this overload runs only on an object that is not const.
  return const_cast<Key *>(std::as_const(*this).Find(path));
}

Key &HiveData::FindOrCreate(std::string_view path) {
  // Parents first, as regedit writes them, so that every key has its own section.
  for (std::size_t cut = path.find('\\'); cut != std::string_view::npos;
       cut = path.find('\\', cut + 1)) {
    // For "a\b\c" this adds "a" and "a\b" where they are absent, and the line after the loop adds
    // the full path.
    if (Find(path.substr(0, cut)) == nullptr) keys_.push_back(Key{std::string(path.substr(0, cut)), {}});
  }
  if (Find(path) == nullptr) keys_.push_back(Key{std::string(path), {}});
  SortKeys();
  // Looked up again because inserting and sorting move the keys; the reference holds until the
  // list next changes.
  return *Find(path);
}

// A key also exists when only something below it is listed. The root exists even in an empty hive.
bool HiveData::Exists(std::string_view path) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const Key &key) { return IsAtOrBelow(key.path, path); }) ||
         path.empty();
}

// Direct children only, each once, in list order: for path "a", the keys "a\b" and "a\b\c" both
// yield "b".
std::vector<std::string> HiveData::Subkeys(std::string_view path) const {
  std::vector<std::string> names;
  for (const Key &key : keys_) {
    if (!IsBelow(key.path, path)) continue;
    // Skips the parent and its separator; below the root there is no separator to skip.
    std::string_view rest = std::string_view(key.path).substr(path.empty() ? 0 : path.size() + 1);
    std::string_view name = rest.substr(0, rest.find('\\'));
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string &seen) { return EqualNoCase(seen, name); })) {
      names.emplace_back(name);
    }
  }
  return names;
}

// Removes the key and everything below it; the empty path clears the whole hive. Tells whether
// anything was removed.
bool HiveData::EraseTree(std::string_view path) {
  std::size_t before = keys_.size();
  std::erase_if(keys_, [&](const Key &key) { return IsAtOrBelow(key.path, path); });
  return keys_.size() != before;
}

// Returns whether the key now differs; deleting an absent value or writing an equal one reports no
// change.
bool HiveData::ApplyValue(Key &key, const ValueChange &change) {
  auto it = std::find_if(key.values.begin(), key.values.end(), [&](const RegistryValue &value) {
    return EqualNoCase(value.name, change.value.name);
  });
  if (change.remove) {
    if (it == key.values.end()) return false;
    key.values.erase(it);
    return true;
  }
  if (it == key.values.end()) {
    key.values.push_back(change.value);
    return true;
  }
  // Compared before the old data is overwritten, and only in the field that the type uses.
  bool same = it->type == change.value.type &&
              (it->type == RegistryType::kDword ? it->dword == change.value.dword
                                                : it->text == change.value.text);
  // The name keeps its first spelling, as Windows keeps it.
  it->type = change.value.type;
  it->text = change.value.text;
  it->dword = change.value.dword;
  return !same;
}

// Sections take effect in order, so a key deleted by one can be created again by a later one. The
// result reports that some step changed something, even if a later step undid it.
bool HiveData::Apply(const std::vector<Section> &sections) {
  bool changed = false;
  for (const Section &section : sections) {
    if (section.remove) {
      // The call stands before "|| changed" so that it still runs once changed is true; the value
      // loop below relies on the same order.
      changed = EraseTree(section.path) || changed;
      continue;
    }
    // Must be asked before FindOrCreate, after which the key is always there.
    if (Find(section.path) == nullptr) changed = true;
    Key &key = FindOrCreate(section.path);
    for (const ValueChange &change : section.values) changed = ApplyValue(key, change) || changed;
  }
  return changed;
}

std::string HiveData::Serialize(Hive hive) const {
  std::string out(kHeaderLine);
  out += "\n\n";
  for (const Key &key : keys_) AppendSection(out, hive, key);
  return out;
}

// Writes the key and everything below it with full paths, so Parse can read the result by itself.
// A missing key gives nothing, while the root of an empty hive gives just the header.
std::optional<std::string> HiveData::Export(Hive hive, std::string_view path) const {
  if (!Exists(path)) return std::nullopt;
  std::string out(kHeaderLine);
  out += "\n\n";
  // A key known only through its subkeys still gets its own (empty) section.
  if (!path.empty() && Find(path) == nullptr) AppendSection(out, hive, Key{std::string(path), {}});
  for (const Key &key : keys_) {
    if (IsAtOrBelow(key.path, path)) AppendSection(out, hive, key);
  }
  return out;
}

void HiveData::SortKeys() {
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key &a, const Key &b) {
    return TreeSortKey(a.path) < TreeSortKey(b.path);
  });
}

std::string_view HiveShortName(Hive hive) {
  switch (hive) {
    case Hive::kCurrentUser: return "HKCU";
    case Hive::kLocalMachine: return "HKLM";
    case Hive::kUsers: return "HKU";
  }
  return "HKCU";
}

// Checks all sections before building anything, so an error never comes with partly loaded data.
// Sections repeated for one key are merged, and the later value wins.
Expected<HiveData> LoadHive(Hive hive, std::string_view text) {
  ParseResult parsed = Parse(text);
  std::string why = parsed.error;
  for (const Section &section : parsed.sections) {
    if (!why.empty()) break;
    if (section.hive != hive) why = "a section of another hive";
    if (section.remove) why = "a deletion in a hive file";
    for (const ValueChange &change : section.values) {
      if (change.remove) why = "a value deletion in a hive file";
    }
  }
  if (!why.empty()) return Error{0, why};
  HiveData data;
  data.Apply(parsed.sections);
  return data;
}

}  // namespace lattix::platform::regtext

namespace lattix::platform {

std::string_view HiveName(Hive hive) {
  switch (hive) {
    case Hive::kCurrentUser: return "HKEY_CURRENT_USER";
    case Hive::kLocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::kUsers: return "HKEY_USERS";
  }
  // Reached only by a value that is none of the enumerators; the current user's hive stands in.
  return "HKEY_CURRENT_USER";
}

// Accepts the long and the short name in any ASCII case, so "hklm" and "HKEY_LOCAL_MACHINE" give
// the same hive. Written files carry the long one.
std::optional<Hive> HiveFromName(std::string_view name) {
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine, Hive::kUsers}) {
    if (regtext::EqualNoCase(name, HiveName(hive)) || regtext::EqualNoCase(name, regtext::HiveShortName(hive))) {
      return hive;
    }
  }
  return std::nullopt;
}

}  // namespace lattix::platform
