// The version answer: the bridge program's own version, the product's protocol library version
// and the versions of the module plug-ins a page names.
#pragma once

#include <string>
#include <string_view>

#include "host/module_id.h"

namespace lattix {

// The file name of a product's protocol library inside the folder its product key names.
extern const std::string kProtocolLibraryFileName;

std::string BuildVersionAnswer(const ModuleKey &key, std::string_view id, std::string_view tabid,
                               std::string_view module_list);

// The module array for the comma-separated names (empty names skipped, none trimmed). Entries
// are read without verification and nothing is loaded.
std::string ListModuleVersions(const ModuleKey &key, std::string_view module_list);

// The ProductVersion string of the file's version resource as stored, taken from the table of
// its first translation when it has exactly one, else from the user's language with code
// page 04B0; empty when any of it is missing.
std::string GetProductVersion(const std::string &path);

}  // namespace lattix
