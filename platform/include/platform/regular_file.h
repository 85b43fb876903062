// Reading a whole file that is a regular file, and nothing else.
#pragma once

#include <string>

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

}  // namespace lattix::platform
