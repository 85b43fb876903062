// The small text rules of the uninstaller: its switch, folders of paths, the module list.
#pragma once

#include <string>
#include <string_view>

namespace lattix::dex::uninstall {

// True when the argument text, stripped of leading and trailing blanks and lower-cased, is
// exactly "/s" or "/silence".
bool IsSilentSwitch(std::string_view argument_text);

// The text before the last path separator; empty when there is none.
std::string ParentFolder(std::string_view path);

std::string InFolder(std::string_view folder, std::string_view name);

// The first "|"-separated field of a module value: its file path.
std::string ModuleFilePath(std::string_view module_value);

// The product's module list without dex: "list:" and the other names, in order, joined with
// ","; empty when no other name is left, and for a default value without the "list:" prefix.
std::string ModuleListWithoutDex(std::string_view default_value);

}  // namespace lattix::dex::uninstall
