// The product's work folder, dex_tmp, made sure of at every start.
#pragma once

#include <string>

namespace lattix::dex {

// dex_tmp under the LocalLow folder (under the "temp" variable's folder before Windows
// generation 6); empty when the base folder is unknown.
std::string WorkFolderPath();

// Creates that one folder. An existing folder is fine; a failure is ignored.
void EnsureWorkFolder();

}  // namespace lattix::dex
