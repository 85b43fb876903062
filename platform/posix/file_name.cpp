/*
 * Tells whether a name can stand for a single entry within a folder.
 */
#include "platform/file_name.h"

namespace lattix::platform {

bool IsOneEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 2 keeps the NUL in the searched set.
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace lattix::platform
