#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "descriptor.h"

namespace lattix::platform {
namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;

bool NamesNoFile(const std::string &utf8_path) {
  return utf8_path.empty() || utf8_path.find('\0') != std::string::npos;
}

Error NoFileNamed() {
  return Error{EINVAL, "an empty path or one holding a NUL byte names no file"};
}

// The last call's failure about the file at path.
Error FileError(const std::string &what, const std::string &utf8_path) {
  const int code = errno;
  return Error{code, what + " " + utf8_path + ": " + std::strerror(code)};
}

Error NotRegularFile(const std::string &utf8_path, ErrorKind kind = ErrorKind::kNotRegularFile) {
  return Error{EINVAL, utf8_path + " is not a regular file", kind};
}

// Error's kind in place of its own.
Error As(ErrorKind kind, Error error) {
  error.kind = kind;
  return error;
}

struct Source {
  Descriptor file;
  std::uint64_t size = 0;  // what it held when opened
};

// Non-blocking, so a FIFO without a writer is refused rather than waited for.
Expected<Source> OpenSource(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return NoFileNamed();
  Descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0) return FileError("cannot open", utf8_path);
  if (S_ISDIR(info.st_mode)) return Error{EISDIR, utf8_path + " is a folder"};
  if (!S_ISREG(info.st_mode)) return NotRegularFile(utf8_path);
  return Source{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

// Opened when the path names a regular file (or nothing, which is created). Not cut yet: the
// caller decides once it knows what it opened.
Expected<Descriptor> OpenTarget(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return NoFileNamed();
  Descriptor file(
      ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0) return FileError("cannot open", utf8_path);
  if (!S_ISREG(info.st_mode)) return NotRegularFile(utf8_path, ErrorKind::kFailed);
  return file;
}

bool IsSameFile(const Descriptor &one, const Descriptor &other) {
  struct stat first {
  }, second{};
  return fstat(one.get(), &first) == 0 && fstat(other.get(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The bytes read, fewer than wanted when the end came early (the file shrank) or a read failed.
std::size_t ReadSome(const Descriptor &file, char *into, std::size_t wanted) {
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::read(file.get(), into + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Expected<void> WriteAll(const Descriptor &file, std::string_view content,
                        const std::string &utf8_path) {
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return FileError("cannot write", utf8_path);
    if (written == 0) return Error{EIO, "cannot write " + utf8_path + ": it takes nothing more"};
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Expected<std::string> ReadRegularFile(const std::string &utf8_path) {
  Expected<Source> source = OpenSource(utf8_path);
  if (!source) return source.error();
  std::string bytes(static_cast<std::size_t>(source->size), '\0');
  bytes.resize(ReadSome(source->file, bytes.data(), bytes.size()));
  return bytes;
}

Expected<void> WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  const Expected<Descriptor> file = OpenTarget(utf8_path);
  if (!file) return file.error();
  if (ftruncate(file->get(), 0) != 0) return FileError("cannot empty", utf8_path);
  return WriteAll(*file, content, utf8_path);
}

Expected<void> CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target) {
  const Expected<Source> source = OpenSource(utf8_source);
  if (!source && source.error().kind == ErrorKind::kNotRegularFile) return source.error();
  const Expected<Descriptor> target = OpenTarget(utf8_target);
  if (!target) return As(ErrorKind::kTargetNotOpened, target.error());
  // Cutting the target would empty the source when both are one file (a link, the same folder).
  if (source && IsSameFile(source->file, *target)) {
    return Error{EINVAL, utf8_source + " and " + utf8_target + " are one file",
                 ErrorKind::kSameFile};
  }
  if (ftruncate(target->get(), 0) != 0) {
    return As(ErrorKind::kTargetNotOpened, FileError("cannot empty", utf8_target));
  }
  if (!source) return As(ErrorKind::kSourceNotOpened, source.error());

  std::vector<char> piece(kCopyPiece);
  for (std::uint64_t left = source->size; left > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::size_t got = ReadSome(source->file, piece.data(), wanted);
    if (Expected<void> written =
            WriteAll(*target, std::string_view(piece.data(), got), utf8_target);
        !written) {
      return As(ErrorKind::kTargetWriteFailed, written.error());
    }
    if (got < wanted) break;  // the end came early (the file shrank), or a read failed
    left -= got;
  }
  return {};
}

Expected<void> DeleteRegularFile(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return NoFileNamed();
  const std::size_t slash = utf8_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : utf8_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? utf8_path : utf8_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return NotRegularFile(utf8_path, ErrorKind::kFailed);
  // The entry is looked at and removed through the same opened folder, without following it.
  const Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return FileError("cannot open the folder of", utf8_path);
  struct stat info {};
  if (fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return FileError("cannot inspect", utf8_path);
  }
  if (!S_ISREG(info.st_mode)) return NotRegularFile(utf8_path, ErrorKind::kFailed);
  if (unlinkat(parent.get(), name.c_str(), 0) != 0) return FileError("cannot remove", utf8_path);
  return {};
}

}  // namespace lattix::platform
