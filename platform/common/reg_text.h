// The .reg text format of the registry store: parsing into sections, and one hive's keys in
// memory with the operations the store needs. Shared by the hive files and by import/export.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace lattix::platform::regtext {

inline constexpr std::string_view kHeaderLine = "Windows Registry Editor Version 5.00";

bool EqualNoCase(std::string_view a, std::string_view b);

// "HKCU", "HKLM", "HKU".
std::string_view HiveShortName(Hive hive);

// A key path is valid when it is empty (the root) or its parts between "\" are all non-empty
// and hold no line break or NUL.
bool IsValidKeyPath(std::string_view path);
// Value names and texts: no line break, no NUL.
bool IsValidText(std::string_view text);

struct ValueChange {
  RegistryValue value;
  bool remove = false;  // "name"=-
};

struct Section {
  Hive hive = Hive::kCurrentUser;
  std::string path;
  bool remove = false;  // [-HIVE\path]
  std::vector<ValueChange> values;
};

struct ParseResult {
  std::vector<Section> sections;
  std::string error;  // empty when the text parsed; else "line N: why"
  bool ok() const { return error.empty(); }
};

// A text that is empty or holds only blank lines parses as no sections.
ParseResult Parse(std::string_view text);

struct Key {
  std::string path;  // relative to the hive, spelled as created
  std::vector<RegistryValue> values;
};

// The keys of one hive, kept in tree order.
class HiveData {
 public:
  const Key *Find(std::string_view path) const;
  Key *Find(std::string_view path);
  // The key, created with any missing parents.
  Key &FindOrCreate(std::string_view path);
  // A key exists when it has a section or anything below it does; the root always exists.
  bool Exists(std::string_view path) const;
  std::vector<std::string> Subkeys(std::string_view path) const;
  // Removes the key and everything below it; says whether anything was there.
  bool EraseTree(std::string_view path);

  // Sets (or with remove, deletes) one value; says whether the hive changed.
  static bool ApplyValue(Key &key, const ValueChange &change);
  // Applies the sections of one hive in order; says whether the hive changed.
  bool Apply(const std::vector<Section> &sections);

  // The hive as a file: header, then one section per key in tree order.
  std::string Serialize(Hive hive) const;
  // The key and everything below it, in the same form; nothing when the key does not exist.
  std::optional<std::string> Export(Hive hive, std::string_view path) const;

  const std::vector<Key> &keys() const { return keys_; }

 private:
  void SortKeys();
  std::vector<Key> keys_;
};

// Builds a hive from its file text. Sections of another hive or deletions make the file
// malformed: a failure that says why.
Expected<HiveData> LoadHive(Hive hive, std::string_view text);

}  // namespace lattix::platform::regtext
