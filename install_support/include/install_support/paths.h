// Paths as texts: UTF-8, with the system's separator.
#pragma once

#include <string>
#include <string_view>

namespace lattix::install_support {

// The text before the last separator; empty when there is none.
std::string ParentFolder(std::string_view path);

// folder, the separator, name.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace lattix::install_support
