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
// file, or one that cannot be read, is a failure of kind kFailed for readers and writers alike;
// writers leave it alone. Writers hold an exclusive lock on the file and replace it whole, so
// readers never see half a file.
//
// A key or value that is not there is a failure of kind kNotFound, whatever asked for it; a
// reader fails with kFailed only when the hive could not be read. Windows keeps the real
// registry, whose readers take a key they cannot open for a missing one (kNotFound; the text
// says the system's reason).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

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

// Whether the key is there (an invalid key path never is); a failure only when the hive cannot
// be read. No operator bool: read the answer with *.
Expected<bool> RegistryKeyExists(Hive hive, std::string_view key);

// kNotFound when the key or the value is missing or the value has the other type.
Expected<std::string> RegistryReadString(Hive hive, std::string_view key, std::string_view name);
Expected<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key, std::string_view name);

// Direct subkey names (as spelled when created) and the values of a key, in a stable order;
// kNotFound when the key is missing.
Expected<std::vector<std::string>> RegistryEnumSubkeys(Hive hive, std::string_view key);
Expected<std::vector<RegistryValue>> RegistryEnumValues(Hive hive, std::string_view key);

// Writers create the key (and its parents) when missing. Texts may not hold NUL, CR or LF; a
// key path may not have empty parts. On failure the hive is unchanged.
Expected<void> RegistryWriteString(Hive hive, std::string_view key, std::string_view name,
                                   std::string_view text);
Expected<void> RegistryWriteDword(Hive hive, std::string_view key, std::string_view name,
                                  std::uint32_t value);

// Deleting fails with kNotFound when there is no such key or value, and DeleteKey with
// kHasSubkeys when the key still has subkeys; nothing changed then. kFailed: the hive could not
// be written.
Expected<void> RegistryDeleteValue(Hive hive, std::string_view key, std::string_view name);
// Deletes one key that has no subkeys, with its values.
Expected<void> RegistryDeleteKey(Hive hive, std::string_view key);
// Deletes a key with all its subkeys and values. The hive root cannot be deleted.
Expected<void> RegistryDeleteTree(Hive hive, std::string_view key);

// The key and everything below it as .reg text (the header line, then one section per key in
// tree order); kNotFound when the key is missing.
Expected<std::string> RegistryExport(Hive hive, std::string_view key);

// Applies .reg text: sections "[HIVE\path]" create keys and set their values,
// "[-HIVE\path]" delete a tree, "name"=- deletes a value. The whole text is checked first:
// malformed text changes nothing. Each hive that the text names is replaced in one step.
Expected<void> RegistryImport(std::string_view text);

}  // namespace lattix::platform
