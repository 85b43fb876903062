// Why a module entry does not verify, in words for the plug-in's vendor: the module host's load
// report and `lattix-reg verify` say the same.
#pragma once

#include <string>
#include <string_view>

#include "host/module_digest.h"

namespace lattix {

// Empty for kVerified.
std::string DescribeModuleEntryCheck(ModuleEntryCheck check, std::string_view entry);

}  // namespace lattix
