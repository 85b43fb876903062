// The real registry. Every key is opened in the 32-bit view (KEY_WOW64_32KEY), the view the
// 32-bit installers of the module products write to, so a 64-bit build reads "Software\..."
// where they wrote "Software\Wow6432Node\..." (on 32-bit Windows the flag changes nothing).
//
// With LATTIX_REGISTRY_DIR set, each hive is a key under
// HKCU\Software\Lattix\Test hives\<that folder, "\" and "/" as "_">\<hive name>, so that tests
// never touch the machine's own keys.
#include "platform/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/environment.h"
#include "reg_text.h"
#include "registry_key.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// Creating and deleting need the flag as much as opening does; a call without it in a 64-bit build
// could act on a different key of the same path.
constexpr REGSAM kView = KEY_WOW64_32KEY;
// Ends in a backslash because RootOf appends the folder name directly.
constexpr std::wstring_view kTestHives = L"Software\\Lattix\\Test hives\\";

// Where a hive lives: a predefined key and the path of the hive's root below it.
struct HiveRoot {
  // Predefined keys are open from the start, so nothing here owns or closes this handle.
  HKEY base;
  std::wstring prefix;  // empty: the predefined key itself

  // With prefix "P", the key "A\B" gives "P\A\B" and an empty key gives "P", without a trailing
  // backslash. With no prefix an empty key gives an empty path, which stands for the base key
  // itself.
  std::wstring PathOf(std::string_view key) const {
    std::wstring wide = win32::Widen(key);
    if (prefix.empty()) return wide;
    return wide.empty() ? prefix : prefix + L"\\" + wide;
  }
};

HKEY PredefinedKey(Hive hive) {
  switch (hive) {
    case Hive::kCurrentUser: return HKEY_CURRENT_USER;
    case Hive::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case Hive::kUsers: return HKEY_USERS;
  }
  // Reached by a value that matches no case, so that every path returns a key.
  return HKEY_CURRENT_USER;
}

// The setting is asked for on each call. When it is present, all hives move below
// HKEY_CURRENT_USER and are told apart by the hive name at the end of the prefix.
HiveRoot RootOf(Hive hive) {
  std::optional<std::string> folder = LocationSetting("LATTIX_REGISTRY_DIR");
  if (!folder) return HiveRoot{PredefinedKey(hive), {}};
  std::wstring name = win32::Widen(*folder);
  // A backslash would split the folder into nested keys. Replaced, "C:\t/x" becomes the single key
  // name "C:_t_x".
  std::replace(name.begin(), name.end(), L'\\', L'_');
  std::replace(name.begin(), name.end(), L'/', L'_');
  return HiveRoot{HKEY_CURRENT_USER,
                  std::wstring(kTestHives) + name + L"\\" + win32::Widen(HiveName(hive))};
}

// "HKEY_CURRENT_USER\Software\...", for messages.
std::string KeyName(Hive hive, std::string_view key) {
  std::string name(HiveName(hive));
  if (!key.empty()) name += "\\" + std::string(key);
  return name;
}

// Readers take a key they cannot open for a missing one; the text keeps the system's reason.
Error NotOpened(Hive hive, std::string_view key, LSTATUS status) {
  return win32::SystemError("cannot open " + KeyName(hive, key), static_cast<DWORD>(status),
                            ErrorKind::kNotFound);
}

// Gives an empty holder on failure and the raw status through the optional pointer. The deleting
// functions use this overload because they must tell a missing key from one that could not be
// opened, which the overload below reports alike as kNotFound.
win32::RegistryKey OpenKey(const HiveRoot &root, const std::wstring &path, REGSAM access,
                           LSTATUS *status = nullptr) {
  HKEY key = nullptr;
  const LSTATUS result = ::RegOpenKeyExW(root.base, path.c_str(), 0, access | kView, &key);
  if (status != nullptr) *status = result;
  return win32::RegistryKey(result == ERROR_SUCCESS ? key : nullptr);
}

Expected<win32::RegistryKey> OpenKey(Hive hive, std::string_view key, REGSAM access) {
  // A malformed path cannot name an existing key, so it is reported as not found before the
  // registry is asked.
  if (!regtext::IsValidKeyPath(key)) return NotOpened(hive, key, ERROR_INVALID_PARAMETER);
  const HiveRoot root = RootOf(hive);
  LSTATUS status = ERROR_SUCCESS;
  win32::RegistryKey opened = OpenKey(root, root.PathOf(key), access, &status);
  if (!opened) return NotOpened(hive, key, status);
  return opened;
}

// The value as the store knows it; nothing for a type the store does not keep (only REG_SZ,
// REG_EXPAND_SZ and REG_DWORD).
std::optional<RegistryValue> ValueOf(std::wstring_view name, DWORD type, const BYTE *data, DWORD size) {
  RegistryValue value;
  value.name = win32::Narrow(name);
  // A REG_DWORD whose data is not exactly four bytes matches neither branch and yields nothing.
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    value.type = RegistryType::kDword;
    std::memcpy(&value.dword, data, sizeof(DWORD));
    return value;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The division drops an odd last byte: 7 bytes of data give 3 characters, and the copy below
    // takes only 6 bytes.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    // Six bytes holding "ab" and its NUL give 3 characters, cut to 2. Without a NUL, find returns
    // npos and min keeps the whole length. Anything after the first NUL is dropped.
    text.resize(std::min(text.size(), text.find(L'\0')));  // stored with its NUL, or without
    value.type = RegistryType::kString;
    value.text = win32::Narrow(text);
    return value;
  }
  return std::nullopt;
}

// The named value of the right type; kNotFound when the key or value is missing or has another
// type.
Expected<RegistryValue> ReadValue(Hive hive, std::string_view key, std::string_view name,
                                  RegistryType type) {
  Expected<win32::RegistryKey> opened = OpenKey(hive, key, KEY_QUERY_VALUE);
  if (!opened) return opened.error();
  // An empty name asks for the key's unnamed default value.
  const std::wstring wide_name = win32::Widen(name);
  // A first guess that spares most short values a second query; longer data goes through the retry
  // below.
  std::vector<BYTE> data(256);
  for (;;) {
    DWORD raw_type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = ::RegQueryValueExW(opened->get(), wide_name.c_str(), nullptr, &raw_type,
                                              data.data(), &size);
    // The call has put the needed byte count into size. The query is repeated in a loop, not just
    // once, because the value may grow again in between.
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    std::optional<RegistryValue> value;
    if (status == ERROR_SUCCESS) value = ValueOf(wide_name, raw_type, data.data(), size);
    if (value && value->type == type) return std::move(*value);
    // A value of the wrong type was read successfully, so its status says nothing useful and
    // ERROR_INVALID_DATATYPE takes its place. Other failures keep their own code.
    return Error{static_cast<int>(status == ERROR_SUCCESS ? ERROR_INVALID_DATATYPE : status),
                 "no " + std::string(type == RegistryType::kString ? "text" : "number") +
                     " value \"" + std::string(name) + "\" in " + KeyName(hive, key),
                 ErrorKind::kNotFound};
  }
}

// Enumeration goes by index, and deleting a subkey shifts the indexes of the others. Returning the
// complete list first lets DeleteTreeAt delete while it walks. Any failure, not only the end of
// the list, ends the enumeration with the names found so far.
std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];  // the longest key name, with its NUL
  for (DWORD index = 0;; ++index) {
    // Reset on each round, since the call overwrites the buffer size with the length of the name
    // it returned.
    DWORD length = static_cast<DWORD>(std::size(name));
    if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, length);
  }
}

std::vector<RegistryValue> ValuesOf(HKEY key) {
  std::vector<RegistryValue> values;
  DWORD longest_name = 0;
  DWORD longest_data = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return values;
  }
  // The reported length leaves out the NUL, which the enumeration also writes: a longest name of 5
  // characters needs room for 6.
  std::wstring name(longest_name + 1, L'\0');
  // The extra bytes keep the buffer from being empty when no value holds data.
  std::vector<BYTE> data(longest_data + sizeof(wchar_t));
  // The index moves on only after a value has been read, so a value that did not fit is tried
  // again with larger buffers.
  for (DWORD index = 0;;) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status =
        ::RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {  // changed since the key was measured
      // The error does not say which buffer was too small, so both grow. With a 10-byte data
      // buffer and a value of 50 bytes, max(20, 50) gives 50 at once; the name buffer can only be
      // doubled.
      name.resize(name.size() * 2);
      data.resize(std::max<std::size_t>(data.size() * 2, size));
      continue;
    }
    if (status != ERROR_SUCCESS) return values;
    std::optional<RegistryValue> value =
        ValueOf(std::wstring_view(name.data(), name_length), type, data.data(), size);
    // Values of types the store does not keep are passed over, so the list may be shorter than the
    // key's own.
    if (value) values.push_back(std::move(*value));
    ++index;
  }
}

// Used by the writing and deleting functions, which report a malformed path as an invalid
// parameter, where the readers report a key that is not found.
Expected<void> CheckKey(std::string_view key) {
  if (regtext::IsValidKeyPath(key)) return {};
  return Error{ERROR_INVALID_PARAMETER, "invalid key path \"" + std::string(key) + "\""};
}

Expected<void> SetValue(Hive hive, std::string_view key, const RegistryValue &value) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  // Checked before the key is created, so that a refused value does not leave a new key behind.
  if (!regtext::IsValidText(value.name) || !regtext::IsValidText(value.text)) {
    return Error{ERROR_INVALID_PARAMETER, "value names and texts may not hold line breaks or NUL"};
  }
  const HiveRoot root = RootOf(hive);
  HKEY raw = nullptr;
  // Opens the key if it exists; otherwise creates it along with any missing parents.
  LSTATUS status = ::RegCreateKeyExW(root.base, root.PathOf(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | kView, nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) {
    return win32::SystemError("cannot create " + std::string(key), static_cast<DWORD>(status));
  }
  win32::RegistryKey created(raw);
  const std::wstring name = win32::Widen(value.name);
  if (value.type == RegistryType::kDword) {
    const DWORD dword = value.dword;
    status = ::RegSetValueExW(created.get(), name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE *>(&dword), sizeof dword);
  } else {
    const std::wstring text = win32::Widen(value.text);
    // The size is in bytes and counts the NUL: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    status = ::RegSetValueExW(created.get(), name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE *>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  if (status != ERROR_SUCCESS) {
    return win32::SystemError("cannot set a value of " + std::string(key),
                              static_cast<DWORD>(status));
  }
  return {};
}

Error Failed(const std::string &what, LSTATUS status) {
  return win32::SystemError(what, static_cast<DWORD>(status));
}

Error NoSuchKey(const std::string &name) {
  return Error{ERROR_FILE_NOT_FOUND, "no key " + name, ErrorKind::kNotFound};
}

// Depth first, each key once its subkeys are gone; RegDeleteTreeW has no view of its own.
Expected<void> DeleteTreeAt(const HiveRoot &root, const std::wstring &path) {
  LSTATUS status = ERROR_SUCCESS;
  win32::RegistryKey key = OpenKey(root, path, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &status);
  // Only this status means the key is gone. Others, such as a refused access, must stay errors,
  // because the caller one level up skips kNotFound.
  if (status == ERROR_FILE_NOT_FOUND) return NoSuchKey(win32::Narrow(path));
  if (!key) return Failed("cannot open " + win32::Narrow(path), status);
  const std::vector<std::wstring> children = SubkeyNames(key.get());
  // Closed before the deletion below, because a deleted key lingers until its last handle is
  // closed.
  key.Reset();
  for (const std::wstring &child : children) {
    Expected<void> deleted = DeleteTreeAt(root, path + L"\\" + child);
    // A subkey that has vanished since it was listed is already what was wanted. Any other failure
    // stops here, with the subkeys deleted so far staying deleted.
    if (!deleted && deleted.error().kind != ErrorKind::kNotFound) return deleted;
  }
  // The system refuses to delete a key that has subkeys, so a subkey added since the listing makes
  // this call fail.
  status = ::RegDeleteKeyExW(root.base, path.c_str(), kView, 0);
  if (status == ERROR_SUCCESS) return {};
  if (status == ERROR_FILE_NOT_FOUND) return NoSuchKey(win32::Narrow(path));
  return Failed("cannot delete " + win32::Narrow(path), status);
}

// An empty path names the hive's root. Both deleting functions call this before they build the
// real path.
Expected<void> RefuseRoot(std::string_view key) {
  if (!key.empty()) return {};
  return Error{ERROR_ACCESS_DENIED, "the root of a hive cannot be deleted"};
}

void CollectTree(HKEY key, const std::string &path, regtext::HiveData &data) {
  // The key is recorded even when it has no values, so that empty keys are part of the collected
  // tree.
  data.FindOrCreate(path).values = ValuesOf(key);
  for (const std::wstring &child : SubkeyNames(key)) {
    HKEY raw = nullptr;
    // A subkey that cannot be opened is left out with everything below it, and the walk goes on.
    if (::RegOpenKeyExW(key, child.c_str(), 0, KEY_READ | kView, &raw) != ERROR_SUCCESS) continue;
    win32::RegistryKey opened(raw);
    const std::string name = win32::Narrow(child);
    // Paths are relative to the hive's root: below "Software" the child "A" becomes "Software\A",
    // while directly below the root it is just "A", without a leading backslash.
    CollectTree(opened.get(), path.empty() ? name : path + "\\" + name, data);
  }
}

}  // namespace

// Gives the place actually used: the hive's own name, or the full path below HKEY_CURRENT_USER
// when a test folder is set.
std::string HiveLocation(Hive hive) {
  const HiveRoot root = RootOf(hive);
  if (root.prefix.empty()) return std::string(HiveName(hive));
  return std::string(HiveName(Hive::kCurrentUser)) + "\\" + win32::Narrow(root.prefix);
}

Expected<bool> RegistryKeyExists(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return false;
  // The root counts as existing without being opened, which also covers a test hive that has no
  // keys yet. Any other key that cannot be opened counts as missing.
  return key.empty() || OpenKey(hive, key, KEY_QUERY_VALUE).has_value();
}

// Accepts REG_EXPAND_SZ as well as REG_SZ; variables such as %PATH% in the text come back
// unexpanded.
Expected<std::string> RegistryReadString(Hive hive, std::string_view key, std::string_view name) {
  Expected<RegistryValue> value = ReadValue(hive, key, name, RegistryType::kString);
  if (!value) return value.error();
  return std::move(value->text);
}

Expected<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key, std::string_view name) {
  Expected<RegistryValue> value = ReadValue(hive, key, name, RegistryType::kDword);
  if (!value) return value.error();
  return value->dword;
}

namespace {

// The root of a test hive is made with its first key; it always exists, as a real hive's does.
bool IsUnmadeRoot(std::string_view key, const Error &error) {
  // The code is checked as well as the path, so a root that exists but cannot be opened still
  // gives its error.
  return key.empty() && error.native_code == ERROR_FILE_NOT_FOUND;
}

}  // namespace

Expected<std::vector<std::string>> RegistryEnumSubkeys(Hive hive, std::string_view key) {
  Expected<win32::RegistryKey> opened = OpenKey(hive, key, KEY_ENUMERATE_SUB_KEYS);
  // Must come before the general error check below, which would turn the empty hive into a
  // failure.
  if (!opened && IsUnmadeRoot(key, opened.error())) return std::vector<std::string>{};
  if (!opened) return opened.error();
  std::vector<std::string> names;
  for (const std::wstring &name : SubkeyNames(opened->get())) names.push_back(win32::Narrow(name));
  return names;
}

Expected<std::vector<RegistryValue>> RegistryEnumValues(Hive hive, std::string_view key) {
  Expected<win32::RegistryKey> opened = OpenKey(hive, key, KEY_QUERY_VALUE);
  if (!opened && IsUnmadeRoot(key, opened.error())) return std::vector<RegistryValue>{};
  if (!opened) return opened.error();
  return ValuesOf(opened->get());
}

Expected<void> RegistryWriteString(Hive hive, std::string_view key, std::string_view name,
                                   std::string_view text) {
  return SetValue(hive, key,
                  RegistryValue{std::string(name), RegistryType::kString, std::string(text), 0});
}

Expected<void> RegistryWriteDword(Hive hive, std::string_view key, std::string_view name,
                                  std::uint32_t value) {
  return SetValue(hive, key, RegistryValue{std::string(name), RegistryType::kDword, {}, value});
}

// Both a missing key and a missing value give kNotFound, which RegistryImport relies on to pass
// over values that are already gone.
Expected<void> RegistryDeleteValue(Hive hive, std::string_view key, std::string_view name) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  const HiveRoot root = RootOf(hive);
  LSTATUS status = ERROR_SUCCESS;
  win32::RegistryKey opened = OpenKey(root, root.PathOf(key), KEY_SET_VALUE, &status);
  if (status == ERROR_FILE_NOT_FOUND) return NoSuchKey(KeyName(hive, key));
  if (!opened) return Failed("cannot open " + std::string(key), status);
  status = ::RegDeleteValueW(opened.get(), win32::Widen(name).c_str());
  if (status == ERROR_SUCCESS) return {};
  if (status == ERROR_FILE_NOT_FOUND) {
    return Error{ERROR_FILE_NOT_FOUND,
                 "no value \"" + std::string(name) + "\" in " + KeyName(hive, key),
                 ErrorKind::kNotFound};
  }
  return Failed("cannot delete a value of " + std::string(key), status);
}

Expected<void> RegistryDeleteKey(Hive hive, std::string_view key) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  if (Expected<void> not_root = RefuseRoot(key); !not_root) return not_root;
  const HiveRoot root = RootOf(hive);
  const std::wstring path = root.PathOf(key);
  LSTATUS status = ERROR_SUCCESS;
  win32::RegistryKey opened = OpenKey(root, path, KEY_QUERY_VALUE, &status);
  if (status == ERROR_FILE_NOT_FOUND) return NoSuchKey(KeyName(hive, key));
  if (!opened) return Failed("cannot open " + std::string(key), status);
  // Counting the subkeys first gives callers the distinct kHasSubkeys error. A subkey that appears
  // after the count is still protected, because the deletion itself then fails.
  DWORD subkeys = 0;
  status = ::RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return Failed("cannot examine " + std::string(key), status);
  if (subkeys != 0) {
    return Error{ERROR_DIR_NOT_EMPTY, KeyName(hive, key) + " still has subkeys",
                 ErrorKind::kHasSubkeys};
  }
  // Our own handle would otherwise keep the deleted key alive until the function returns.
  opened.Reset();
  status = ::RegDeleteKeyExW(root.base, path.c_str(), kView, 0);
  if (status == ERROR_SUCCESS) return {};
  if (status == ERROR_FILE_NOT_FOUND) return NoSuchKey(KeyName(hive, key));
  return Failed("cannot delete " + std::string(key), status);
}

Expected<void> RegistryDeleteTree(Hive hive, std::string_view key) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  if (Expected<void> not_root = RefuseRoot(key); !not_root) return not_root;
  const HiveRoot root = RootOf(hive);
  Expected<void> deleted = DeleteTreeAt(root, root.PathOf(key));
  // DeleteTreeAt names the real path, which for a test hive includes the long prefix; the message
  // is rebuilt with the name the caller knows.
  if (!deleted && deleted.error().kind == ErrorKind::kNotFound)
    return NoSuchKey(KeyName(hive, key));
  return deleted;
}

Expected<std::string> RegistryExport(Hive hive, std::string_view key) {
  Expected<win32::RegistryKey> opened = OpenKey(hive, key, KEY_READ);
  if (!opened) return opened.error();
  regtext::HiveData data;
  // Starts from the key's full path, not an empty one, so that the collected paths match the key
  // that Export is asked for.
  CollectTree(opened->get(), std::string(key), data);
  std::optional<std::string> text = data.Export(hive, key);
  if (!text) return NoSuchKey(KeyName(hive, key));
  return std::move(*text);
}

// The text is checked whole before anything changes; the sections then apply one after
// another, as the registry has no transaction of several keys.
Expected<void> RegistryImport(std::string_view text) {
  regtext::ParseResult parsed = regtext::Parse(text);
  if (!parsed.ok()) return Error{ERROR_INVALID_DATA, "not valid .reg text: " + parsed.error};
  for (const regtext::Section &section : parsed.sections) {
    for (const regtext::ValueChange &change : section.values) {
      // SetValue makes this check too, but would make it only after earlier sections had been
      // applied.
      if (!regtext::IsValidText(change.value.text)) {
        return Error{ERROR_INVALID_DATA, "value texts may not hold NUL"};
      }
    }
    // Found here for the same reason: RegistryDeleteTree would refuse the root too late to leave
    // the registry untouched.
    if (section.path.empty() && section.remove) {
      return Error{ERROR_ACCESS_DENIED, "the root of a hive cannot be deleted"};
    }
  }
  for (const regtext::Section &section : parsed.sections) {
    if (section.remove) {
      Expected<void> deleted = RegistryDeleteTree(section.hive, section.path);
      // Removing a key that is not there counts as done, so the same text can be imported twice.
      if (!deleted && deleted.error().kind != ErrorKind::kNotFound) return deleted;
      continue;
    }
    const HiveRoot root = RootOf(section.hive);
    HKEY raw = nullptr;
    // Done for a section without values too, since naming a key is enough to create it. It also
    // brings back a key that an earlier section removed.
    const LSTATUS status = ::RegCreateKeyExW(root.base, root.PathOf(section.path).c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | kView, nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) {
      return win32::SystemError("cannot create " + section.path, static_cast<DWORD>(status));
    }
    win32::RegistryKey created(raw);
    // Changes apply in the order of the text, so a later one for the same name wins. Each opens
    // the key again by its path, which the creation above has ensured exists.
    for (const regtext::ValueChange &change : section.values) {
      if (change.remove) {
        Expected<void> deleted = RegistryDeleteValue(section.hive, section.path, change.value.name);
        if (!deleted && deleted.error().kind != ErrorKind::kNotFound) return deleted;
      } else if (Expected<void> set = SetValue(section.hive, section.path, change.value); !set) {
        return set;
      }
    }
  }
  return {};
}

}  // namespace lattix::platform
