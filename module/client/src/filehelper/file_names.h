// File names in "fi" name files inside the two folders, never paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::dex {

// False for an empty name, ".", "..", a name holding a path separator ("/" and the system's
// own) and one holding a NUL byte (the file system would see a shorter name): each of them
// would let the caller reach a file outside the folder it named. On Windows also for a name the
// system reads as a drive, stream or device, or shortens (platform::IsOneEntryName).
bool IsPlainFileName(std::string_view name);

// The names of a "fi" list (cut at "_F_", each decoded once more), or nothing when any of them
// is not a plain name: the whole operation is then refused before anything is touched.
std::optional<std::vector<std::string>> DecodeFileList(std::string_view list);

}  // namespace lattix::dex
