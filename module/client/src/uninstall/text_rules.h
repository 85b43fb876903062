// The uninstaller's own text rules: the module value and the module list. The switch and path
// texts it shares with the other installer programs: install_support/.
#pragma once

#include <string>
#include <string_view>

namespace lattix::dex::uninstall {

// The first "|"-separated field of a module value: its file path.
std::string ModuleFilePath(std::string_view module_value);

// The product's module list without dex: "list:" and the other names, in order, joined with
// ","; empty when no other name is left, and for a default value without the "list:" prefix.
std::string ModuleListWithoutDex(std::string_view default_value);

}  // namespace lattix::dex::uninstall
