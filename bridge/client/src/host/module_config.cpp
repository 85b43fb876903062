#include "host/module_config.h"

#include <algorithm>
#include <optional>

#include "host/module_digest.h"
#include "host/module_entry_problem.h"
#include "installation/module_entry.h"
#include "installation/registry_names.h"
#include "platform/registry.h"

namespace lattix {
namespace {

using installation::ProductKey;

using platform::Hive;

// The registry values were read into a 260-byte buffer: a text that does not fit with its NUL
// reads as missing.
constexpr std::size_t kValueBufferSize = 260;

// The hive whose product key opens first.
std::optional<Hive> ProductKeyHive(const std::string &key) {
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    if (platform::RegistryKeyExists(hive, key).value_or(false)) return hive;
  }
  return std::nullopt;
}

// A value as text; nothing when missing, not a string, or too long.
std::optional<std::string> ReadValueIfUsable(Hive hive, const std::string &key,
                                             std::string_view name) {
  platform::Expected<std::string> text = platform::RegistryReadString(hive, key, name);
  if (!text || text->size() >= kValueBufferSize) return std::nullopt;
  return std::move(*text);
}

// A value as text, empty when missing, not a string, or too long.
std::string ReadValue(Hive hive, const std::string &key, std::string_view name) {
  return ReadValueIfUsable(hive, key, name).value_or(std::string());
}

// What a vendor sees of a key: "HKEY_CURRENT_USER\Software\...".
std::string HiveKeyText(Hive hive, const std::string &key) {
  return (hive == Hive::kCurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + key;
}

// Why a value reads as empty; empty when it does not.
std::string EmptyValueProblem(Hive hive, const std::string &key, std::string_view name) {
  const std::string value =
      (name.empty() ? "the default value" : "the value \"" + std::string(name) + "\"") + " of " +
      HiveKeyText(hive, key);
  const platform::Expected<std::string> text = platform::RegistryReadString(hive, key, name);
  if (!text) return value + " is missing or not text";
  if (text->size() >= kValueBufferSize) {
    return value + " is " + std::to_string(text->size()) +
           " characters long; the host reads at most " + std::to_string(kValueBufferSize - 1);
  }
  return value + " is empty";
}

// The module's entry (empty when the key or the value is missing); nothing when the default
// value is a "list:" that does not name the module. *problem, when given, says why the entry is
// empty or nothing.
std::optional<std::string> ReadModuleEntry(const ModuleId &id, std::string *problem = nullptr) {
  const std::string key = ProductKey(id.product);
  std::optional<Hive> hive = ProductKeyHive(key);
  if (!hive) {
    if (problem != nullptr)
      *problem = "no key " + key + " in HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE";
    return std::string();
  }
  std::string entry = ReadValue(*hive, key, "");
  std::string_view name;
  if (installation::IsModuleList(entry)) {
    if (!installation::ModuleListHas(entry, id.module)) {
      if (problem != nullptr) {
        *problem = "the list \"" + entry + "\" of " + HiveKeyText(*hive, key) +
                   " does not name the module";
      }
      return std::nullopt;
    }
    name = id.module;
    entry = ReadValue(*hive, key, name);
  }
  if (entry.empty() && problem != nullptr) *problem = EmptyValueProblem(*hive, key, name);
  return entry;
}

}  // namespace

std::optional<std::string> ReadModuleConfigForLoading(const ModuleId &id, std::string *problem) {
  std::optional<std::string> entry = ReadModuleEntry(id, problem);
  if (!entry) return std::string();
  if (entry->empty()) return std::nullopt;
  const ModuleEntryCheck check = CheckModuleEntry(ModuleKey{id.vendor, id.product}, *entry);
  if (check != ModuleEntryCheck::kVerified) {
    if (problem != nullptr) *problem = DescribeModuleEntryCheck(check, *entry);
    return std::nullopt;
  }
  return std::string(installation::ParseModuleEntry(*entry).path);
}

std::string ReadModuleConfigForVersions(const ModuleId &id) {
  std::optional<std::string> entry = ReadModuleEntry(id);
  return entry ? std::string(installation::ParseModuleEntry(*entry).path) : std::string();
}

std::optional<std::vector<ConfiguredEntry>> ReadConfiguredEntries(std::string_view product) {
  const std::string key = ProductKey(product);
  std::optional<Hive> hive = ProductKeyHive(key);
  if (!hive) return std::nullopt;
  std::optional<std::string> entry = ReadValueIfUsable(*hive, key, "");
  std::vector<ConfiguredEntry> entries;
  if (!entry || !installation::IsModuleList(*entry)) {
    entries.push_back(ConfiguredEntry{std::string(), std::move(entry)});
    return entries;
  }
  // The names the host would find in the list, each once.
  const std::string_view names =
      std::string_view(*entry).substr(installation::kModuleListPrefix.size());
  for (std::string_view name : installation::ModuleListNames(names)) {
    const bool seen = std::any_of(entries.begin(), entries.end(),
                                  [name](const ConfiguredEntry &e) { return e.module == name; });
    if (!seen) {
      entries.push_back(ConfiguredEntry{std::string(name), ReadValueIfUsable(*hive, key, name)});
    }
  }
  return entries;
}

std::string ReadProtocolFolder(std::string_view product) {
  const std::string key = ProductKey(product);
  std::optional<Hive> hive = ProductKeyHive(key);
  return hive ? ReadValue(*hive, key, installation::kProtocolFolderValue) : std::string();
}

}  // namespace lattix
