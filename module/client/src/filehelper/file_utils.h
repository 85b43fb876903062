// Whole-file copies and writes and folder chains, on UTF-8 paths. A path holding a NUL byte
// names no file: it would reach the file system cut short. Path texts and folder-tree deletion:
// install_support/.
#pragma once

#include <string>
#include <string_view>

#include "platform/regular_file.h"

namespace lattix::dex {

// Copies source to target a piece at a time, so a huge (or sparse) source never has to fit in
// memory. A source that cannot be opened is copied as empty (kSourceNotOpened); one that is no
// regular file (a device, a FIFO: its content may have no end, or never come) is refused and the
// target left alone (kNotRegularFile). At most as many bytes are copied as the source held when
// it was opened. The outcomes are platform::CopyRegularFile's.
platform::Expected<void> CopyWholeFile(const std::string &source, const std::string &target);

// 0 when the file (created if absent) afterwards holds exactly content, -1 on failure. Only a
// regular file is written: a FIFO or a device as target fails at once instead of waiting.
int WriteWholeFile(const std::string &path, std::string_view content);

// Creates every missing folder of path, part by part. A leading separator names the root and a
// trailing one is allowed; an empty part elsewhere (two separators in a row) fails, as does a
// creation that fails for any reason but the folder (or a file) being there already.
bool CreateFolderChain(const std::string &path);

// Best effort: removes one file (a folder of that name is left alone).
void DeleteOneFile(const std::string &path);

}  // namespace lattix::dex
