// Writing one file whole, safe in a folder that others may write to: the file is created
// exclusively with its mode from the start (the umask never widens it, nothing narrows it
// afterwards), a link planted at its name is never followed, and a file that is already there
// is replaced only by a new file written beside it and renamed over it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace lattix::platform {

class FileWriter {
 public:
  // Creates the file to write (mode like 0600).
  static Expected<FileWriter> Begin(const std::string &path, unsigned mode);

  FileWriter(FileWriter &&other) noexcept;
  FileWriter &operator=(FileWriter &&other) noexcept;
  FileWriter(const FileWriter &) = delete;
  FileWriter &operator=(const FileWriter &) = delete;
  // What was written goes again unless it was committed: half a file is worse than none.
  ~FileWriter();

  // Where the bytes go until Commit: the path itself when nothing was there, else a new file
  // beside it.
  const std::string &written_path() const;

  Expected<void> Write(std::string_view text);
  // Flushes the file to disk and puts it in place at the path.
  Expected<void> Commit();

 private:
  struct State;
  explicit FileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Begin, Write and Commit in one.
Expected<void> WriteWholeFile(const std::string &path, std::string_view text, unsigned mode);

}  // namespace lattix::platform
