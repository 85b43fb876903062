// Reading, writing, copying and removing files that are regular files, and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace lattix::platform {

// The content of the file at the UTF-8 path, at most as many bytes as it held when it was
// opened, so a file that keeps growing still gives an end. Opening never waits (POSIX: a FIFO
// without a writer is opened non-blocking and then refused); what was opened is looked at, not
// the path, so a file swapped in between cannot slip through. Links are followed. Fails with
// kNotRegularFile for a device, a FIFO or a socket (it may never end, or never answer), and with
// kFailed for a file that cannot be opened (missing, not readable, or a folder: Windows opens no
// folder as a file).
Expected<std::string> ReadRegularFile(const std::string &utf8_path);

// Makes the file at the UTF-8 path (created when absent) hold exactly content. Fails when it
// cannot be opened or written, and when the path names anything but a regular file: opening a
// FIFO without a reader never waits, and no device is written to. Links are followed.
Expected<void> WriteRegularFile(const std::string &utf8_path, std::string_view content);

// Copies the file at source to target piece by piece, so memory stays small whatever the size:
// on success the target holds the source's bytes. The source is opened as by ReadRegularFile (at
// most as many bytes as it held when opened are copied); the target as by WriteRegularFile, only
// after the source was found to be a regular file. The other outcomes, by kind:
//   kSourceNotOpened     the source cannot be opened (missing, not readable): the target was cut
//                        to nothing, as a copy of an empty file
//   kSameFile            both name one file, which already holds itself; nothing was written
//   kNotRegularFile      the source is no regular file; the target was not touched
//   kTargetNotOpened     the target cannot be opened as a regular file; it was not touched
//   kTargetWriteFailed   the target was cut to nothing and may hold part of the source
Expected<void> CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target);

// Removes the entry at the UTF-8 path only when it is itself a regular file: a link is not
// followed and stays, as do folders, devices, FIFOs and sockets, and the call fails.
Expected<void> DeleteRegularFile(const std::string &utf8_path);

}  // namespace lattix::platform
