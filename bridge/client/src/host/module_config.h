// A module's configuration in the registry: the product key that installers write under
// "Software\Norvane\Lattix\<product>", looked up in HKEY_CURRENT_USER before
// HKEY_LOCAL_MACHINE (a key in HKEY_CURRENT_USER hides the other completely).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_id.h"

namespace lattix {

// The plug-in path to load, verified against the entry's digest; nothing when the module is
// blocked (no entry, no digest, or a file that does not match). A "list:" that does not name
// the module gives the empty path, which no library loads from. For a blocked module or the
// empty path, *problem (when given) says why, for the vendor.
std::optional<std::string> ReadModuleConfigForLoading(const ModuleId &id,
                                                      std::string *problem = nullptr);

// The path part of the module entry for its version, unverified; empty without an entry.
std::string ReadModuleConfigForVersions(const ModuleId &id);

// One module entry of a product key as the host reads it: the default value, which serves
// every module, or the value of a module a "list:" names.
struct ConfiguredEntry {
  std::string module;  // empty for the default value
  // Nothing when the value is missing, no text, or too long: the host reads it as empty.
  std::optional<std::string> entry;
};

// Every entry the product key configures, for reports: the default value, or one per distinct
// name of its "list:" (in list order; none when the list names nothing). Nothing when the
// product key is in neither hive.
std::optional<std::vector<ConfiguredEntry>> ReadConfiguredEntries(std::string_view product);

// The product's "Lattix" value: the folder of its protocol library; empty when missing.
std::string ReadProtocolFolder(std::string_view product);

}  // namespace lattix
