// Links of the file system, seen and removed as themselves, never through what they point to.
#pragma once

#include <filesystem>

#include "platform/expected.h"

namespace lattix::platform {

// True when the entry at path is a link rather than a file or folder of its own: a symbolic
// link, and on Windows every reparse point that names another entry, a junction included
// (std::filesystem takes a junction for the folder it points to).
bool IsLink(const std::filesystem::path &path);

// Removes the link at path itself; what it points to is not touched. A failure when it stays,
// and for an entry that is no link, which is left alone.
Expected<void> RemoveLink(const std::filesystem::path &path);

}  // namespace lattix::platform
