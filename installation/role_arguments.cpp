/*
 * Builds and takes apart role arguments by their literal prefix. The prefix test is
 * case-sensitive, and the returned key is a copy that does not depend on the argument's lifetime.
 */
#include "installation/role_arguments.h"

namespace lattix::installation {
namespace {

// The C locale's white space, as the original argument scan used.
bool IsBlank(char c) {
  // Spelled out so that the set does not change with the current locale, as isspace could.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string ModuleHostArgument(std::string_view module_key) {
  return std::string(kModuleHostRole) + std::string(module_key);
}

std::optional<std::string> RoleArgumentKey(std::string_view argument, std::string_view role) {
  if (!argument.starts_with(role)) return std::nullopt;
  std::string_view rest = argument.substr(role.size());
  std::size_t begin = 0;
  while (begin < rest.size() && IsBlank(rest[begin])) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != '\0') ++end;
  // A NUL right after the role also ends up here, since it stops the key without being skipped as
  // a blank.
  if (end == begin) return std::nullopt;
  return std::string(rest.substr(begin, end - begin));
}

}  // namespace lattix::installation
