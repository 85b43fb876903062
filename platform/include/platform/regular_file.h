// Reading and writing whole files that are regular files, and nothing else.
#pragma once

#include <string>
#include <string_view>

namespace lattix::platform {

enum class FileReadStatus {
  kRead,
  kCannotOpen,      // missing, not readable, or a folder (Windows opens no folder as a file)
  kNotRegularFile,  // a device, a FIFO, a socket: it may never end, or never answer
};

struct FileContent {
  FileReadStatus status = FileReadStatus::kCannotOpen;
  std::string bytes;
};

// The content of the file at the UTF-8 path, at most as many bytes as it held when it was
// opened, so a file that keeps growing still gives an end. Opening never waits (POSIX: a FIFO
// without a writer is opened non-blocking and then refused); what was opened is looked at, not
// the path, so a file swapped in between cannot slip through. Links are followed.
FileContent ReadRegularFile(const std::string &utf8_path);

// Makes the file at the UTF-8 path (created when absent) hold exactly content. False when it
// cannot be opened or written, and when the path names anything but a regular file: opening a
// FIFO without a reader never waits, and no device is written to. Links are followed.
bool WriteRegularFile(const std::string &utf8_path, std::string_view content);

}  // namespace lattix::platform
