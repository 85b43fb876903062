/*
 * Writes a file so that a failure leaves an existing one at the path as it was. Begin creates the
 * path itself when it is free, otherwise a new file beside it; Write appends, and Commit flushes
 * and renames the new file into place. A writer that goes without a successful Commit deletes what
 * it created. WriteWholeFile runs the three steps in order.
 */
#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace lattix::platform {
namespace {

// O_EXCL makes open fail with EEXIST when the name is taken, even by a dangling link, so existing
// content is neither opened nor truncated.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNameAttempts = 100;

Error SystemError(const std::string &what) {
  const int code = errno;
  return Error{code, what + ": " + std::strerror(code)};
}

}  // namespace

// Holds the open file and the duty to clean up. Moving a FileWriter hands over the pointer, so the
// clean-up runs once, and the writer moved from must not be used.
struct FileWriter::State {
  std::string path;
  std::string written_path;
  int fd = -1;
  bool committed = false;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (!committed) ::unlink(written_path.c_str());
  }
};

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWriter::FileWriter(FileWriter &&other) noexcept = default;
FileWriter &FileWriter::operator=(FileWriter &&other) noexcept = default;
FileWriter::~FileWriter() = default;

Expected<FileWriter> FileWriter::Begin(const std::string &path, unsigned mode) {
  auto state = std::make_unique<State>();
  state->path = path;
  state->written_path = path;
  state->fd = ::open(path.c_str(), kCreateFlags, static_cast<mode_t>(mode));
  // Something is there (a file, a folder or a planted link): write a new file beside it.
  std::random_device random;
  // Tries another random suffix while the name is taken, for example "a.conf.new-123" for
  // "a.conf". The new file stays in the same folder because rename cannot cross file systems.
  // Other errors end the loop at once.
  for (int attempt = 0; state->fd < 0 && errno == EEXIST && attempt < kNameAttempts; ++attempt) {
    state->written_path = path + ".new-" + std::to_string(random());
    state->fd = ::open(state->written_path.c_str(), kCreateFlags, static_cast<mode_t>(mode));
  }
  if (state->fd < 0) {
    // Otherwise the destructor would unlink written_path, which may be somebody else's file.
    state->committed = true;  // nothing of ours to remove
    return SystemError("cannot create " + state->written_path);
  }
  // The umask may only have narrowed the mode; the file gets exactly the one asked for.
  if (::fchmod(state->fd, static_cast<mode_t>(mode)) != 0) {
    return SystemError("cannot set the mode of " + state->written_path);
  }
  return FileWriter(std::move(state));
}

const std::string &FileWriter::written_path() const { return state_->written_path; }

Expected<void> FileWriter::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(state_->fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return SystemError("cannot write " + state_->written_path);
    if (put == 0)
      return Error{EIO, "cannot write " + state_->written_path + ": it takes nothing more"};
    // write may take less than it was given: if 4 of 10 bytes went out, the next round sends the
    // other 6.
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Expected<void> FileWriter::Commit() {
  // Flushed before the rename, so that after a crash the final name does not stand for data that
  // never reached the disk.
  if (::fsync(state_->fd) != 0) return SystemError("cannot write " + state_->written_path);
  // rename replaces a link at the path itself, never its target.
  if (state_->written_path != state_->path &&
      ::rename(state_->written_path.c_str(), state_->path.c_str()) != 0) {
    return SystemError("cannot replace " + state_->path);
  }
  // Set after the last step that can fail; until then the destructor still deletes the new file.
  state_->committed = true;
  return {};
}

Expected<void> WriteWholeFile(const std::string &path, std::string_view text, unsigned mode) {
  Expected<FileWriter> writer = FileWriter::Begin(path, mode);
  if (!writer) return writer.error();
  if (Expected<void> written = writer->Write(text); !written) return written;
  return writer->Commit();
}

}  // namespace lattix::platform
