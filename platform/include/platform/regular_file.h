// Reading, writing, copying and removing files that are regular files, and nothing else.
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

enum class FileCopyStatus {
  kCopied,             // the target holds the source's bytes
  kSourceNotOpened,    // the source cannot be opened (missing, not readable): the target was cut
                       // to nothing, as a copy of an empty file
  kSameFile,           // both name one file, which already holds itself; nothing was written
  kSourceRefused,      // the source is no regular file; the target was not touched
  kTargetNotOpened,    // the target cannot be opened as a regular file; it was not touched
  kTargetWriteFailed,  // the target was cut to nothing and may hold part of the source
};

// Copies the file at source to target piece by piece, so memory stays small whatever the size.
// The source is opened as by ReadRegularFile (one that cannot be opened is copied as empty, and
// at most as many bytes as it held when opened are copied); the target as by WriteRegularFile,
// only after the source was found to be a regular file.
FileCopyStatus CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target);

// Removes the entry at the UTF-8 path only when it is itself a regular file: a link is not
// followed and stays, as do folders, devices, FIFOs and sockets. True when it was removed.
bool DeleteRegularFile(const std::string &utf8_path);

}  // namespace lattix::platform
