// The registry: three hives of keys holding named values (text or 32-bit numbers).
//
// Key paths are given relative to their hive, with "\" between the parts
// ("Software\Norvane\Lattix\mirelle"); the empty path is the hive's root. Key paths and value
// names match without regard to ASCII case; a key keeps the spelling it was created with. The
// empty value name is the key's default value.
//
// POSIX keeps each hive in one text file in .reg syntax ($LATTIX_REGISTRY_DIR/<HIVE>.reg when
// the variable is set; otherwise HKCU in ${XDG_CONFIG_HOME:-~/.config}/lattix/, HKLM and HKU in
// /etc/lattix/). A missing file is an empty hive, and so is a file that does not parse (writers
// refuse to replace that one). A hive file is opened without following a link at its own name
// and must be a regular file of at most kRegistryHiveMaxBytes: root reads the user's hives, and
// a FIFO would hang it, a link to /dev/zero or a huge sparse file would eat its memory. Such a
// file, or one that cannot be read, is a failure: readers answer as for a missing key and set
// *error, writers fail and leave it alone. Writers hold an exclusive lock on the file and replace
// it whole, so readers never see half a file.
//
// Readers set *error (when given) only when the hive could not be read, with a non-empty what;
// a reader's answer means nothing then. Windows keeps the real registry and reports none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace lattix::platform {

enum class Hive { kCurrentUser, kLocalMachine, kUsers };

// The largest hive file read (16 MiB); a real hive holds a few kilobytes.
inline constexpr std::size_t kRegistryHiveMaxBytes = std::size_t{16} << 20;

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS".
std::string_view HiveName(Hive hive);
// The full name or its short form (HKCU, HKLM, HKU), any case; nothing for other names.
std::optional<Hive> HiveFromName(std::string_view name);

// Where the hive lives (a file on POSIX).
std::string HiveLocation(Hive hive);

enum class RegistryType { kString, kDword };

struct RegistryValue {
  std::string name;  // empty: the default value
  RegistryType type = RegistryType::kString;
  std::string text;         // kString
  std::uint32_t dword = 0;  // kDword
};

bool RegistryKeyExists(Hive hive, std::string_view key, Error *error = nullptr);

// Nothing when the key or the value is missing or the value has the other type.
std::optional<std::string> RegistryReadString(Hive hive, std::string_view key,
                                              std::string_view name, Error *error = nullptr);
std::optional<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key,
                                               std::string_view name, Error *error = nullptr);

// Direct subkey names (as spelled when created) and the values of a key, in a stable order;
// empty when the key is missing.
std::vector<std::string> RegistryEnumSubkeys(Hive hive, std::string_view key,
                                             Error *error = nullptr);
std::vector<RegistryValue> RegistryEnumValues(Hive hive, std::string_view key,
                                              Error *error = nullptr);

// Writers create the key (and its parents) when missing. Texts may not hold NUL, CR or LF; a
// key path may not have empty parts. False (and *error when given) on failure, with the
// hive unchanged.
bool RegistryWriteString(Hive hive, std::string_view key, std::string_view name,
                         std::string_view text, Error *error = nullptr);
bool RegistryWriteDword(Hive hive, std::string_view key, std::string_view name,
                        std::uint32_t value, Error *error = nullptr);

enum class RegistryDeleteResult {
  kDeleted,
  kNotFound,     // no such key or value: nothing changed
  kHasSubkeys,   // DeleteKey only: the key still has subkeys, nothing changed
  kFailed,       // the hive could not be written (see *error)
};

RegistryDeleteResult RegistryDeleteValue(Hive hive, std::string_view key, std::string_view name,
                                         Error *error = nullptr);
// Deletes one key that has no subkeys, with its values.
RegistryDeleteResult RegistryDeleteKey(Hive hive, std::string_view key, Error *error = nullptr);
// Deletes a key with all its subkeys and values. The hive root cannot be deleted.
RegistryDeleteResult RegistryDeleteTree(Hive hive, std::string_view key, Error *error = nullptr);

// The key and everything below it as .reg text (the header line, then one section per key in
// tree order); nothing when the key is missing.
std::optional<std::string> RegistryExport(Hive hive, std::string_view key,
                                          Error *error = nullptr);

// Applies .reg text: sections "[HIVE\path]" create keys and set their values,
// "[-HIVE\path]" delete a tree, "name"=- deletes a value. The whole text is checked first:
// malformed text changes nothing. Each hive that the text names is replaced in one step.
bool RegistryImport(std::string_view text, Error *error = nullptr);

}  // namespace lattix::platform
