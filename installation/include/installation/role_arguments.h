// The service program's other roles, chosen by its one argument: "-c/<module key>" makes it the
// module host of that key, "-e/<module key>" asks the running service to end that key's host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lattix::installation {

inline constexpr std::string_view kModuleHostRole = "-c/";
inline constexpr std::string_view kEndModuleRole = "-e/";

// Role arguments longer than this are refused.
inline constexpr std::size_t kMaxRoleArgumentLength = 260;

// The argument that starts the module host of key.
std::string ModuleHostArgument(std::string_view module_key);

// The key of "<role><key>": white space after the role is skipped and the key ends at the next
// white space or NUL. Nothing when the role is missing or no key follows.
std::optional<std::string> RoleArgumentKey(std::string_view argument, std::string_view role);

}  // namespace lattix::installation
