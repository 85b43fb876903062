// The small text rules of the uninstaller: its switch, folders of paths, path comparison.
#pragma once

#include <string>
#include <string_view>

namespace lattix::local_uninstall {

// True when the argument text, stripped of leading and trailing blanks and with A-Z in lower
// case, is exactly "/s" or "/silence".
bool IsSilentSwitch(std::string_view argument_text);

// The text before the last path separator; empty when there is none.
std::string ParentFolder(std::string_view path);

// The file name inside the folder.
std::string InFolder(std::string_view folder, std::string_view name);

// Leading and trailing blanks stripped, A-Z in lower case; every other byte unchanged.
std::string NormalizePath(std::string_view text);

}  // namespace lattix::local_uninstall
