// Ending the running programs of the installation.
#pragma once

#include <string_view>

namespace lattix::local_uninstall {

// Ends every process whose main executable is the file at path, compared after NormalizePath
// (install_support/text_rules.h) on both sides (so a path that differs only in A-Z case matches). Processes that cannot be
// opened or ended are passed over.
void EndProcessesByImagePath(std::string_view path);

}  // namespace lattix::local_uninstall
