// Why a module entry does not verify, in words for the plug-in's vendor: the module host's load
// report, `lattix-reg verify` and `lattix-status` share what they find.
#pragma once

#include <string>
#include <string_view>

#include "host/module_digest.h"

namespace lattix {

// What is wrong with a plug-in file that CheckModuleEntry found unusable.
enum class PluginFileProblem {
  kNoName,         // the entry names no file
  kNotUsableHere,  // the name cannot be a path on this system
  kMissing,
  kNotRegularFile,
  kEmpty,
  kUnreadable,
};

PluginFileProblem FindPluginFileProblem(std::string_view path);

// Empty for kVerified.
std::string DescribeModuleEntryCheck(ModuleEntryCheck check, std::string_view entry);

}  // namespace lattix
