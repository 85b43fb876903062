#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "descriptor.h"

namespace lattix::platform {
namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;

bool NamesNoFile(const std::string &utf8_path) {
  return utf8_path.empty() || utf8_path.find('\0') != std::string::npos;
}

bool IsRegularFile(const Descriptor &file) {
  struct stat info {};
  return file && fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
}

struct Source {
  FileReadStatus status = FileReadStatus::kCannotOpen;
  Descriptor file = Descriptor();
  std::uint64_t size = 0;  // what it held when opened
};

// Non-blocking, so a FIFO without a writer is refused rather than waited for.
Source OpenSource(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return {};
  Descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  if (!S_ISREG(info.st_mode)) return {FileReadStatus::kNotRegularFile, Descriptor(), 0};
  return {FileReadStatus::kRead, std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

// Opened, or nothing when the path names anything but a regular file. Not cut yet: the caller
// decides once it knows what it opened.
Descriptor OpenTarget(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return Descriptor();
  Descriptor file(
      ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  return IsRegularFile(file) ? std::move(file) : Descriptor();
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

bool WriteAll(const Descriptor &file, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

FileContent ReadRegularFile(const std::string &utf8_path) {
  Source source = OpenSource(utf8_path);
  if (source.status != FileReadStatus::kRead) return {source.status, {}};
  std::string bytes(static_cast<std::size_t>(source.size), '\0');
  bytes.resize(ReadSome(source.file, bytes.data(), bytes.size()));
  return {FileReadStatus::kRead, std::move(bytes)};
}

bool WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  const Descriptor file = OpenTarget(utf8_path);
  return file && ftruncate(file.get(), 0) == 0 && WriteAll(file, content);
}

FileCopyStatus CopyRegularFile(const std::string &utf8_source, const std::string &utf8_target) {
  const Source source = OpenSource(utf8_source);
  if (source.status == FileReadStatus::kNotRegularFile) return FileCopyStatus::kSourceRefused;
  const Descriptor target = OpenTarget(utf8_target);
  if (!target) return FileCopyStatus::kTargetNotOpened;
  // Cutting the target would empty the source when both are one file (a link, the same folder).
  if (source.file && IsSameFile(source.file, target)) return FileCopyStatus::kSameFile;
  if (ftruncate(target.get(), 0) != 0) return FileCopyStatus::kTargetNotOpened;
  if (source.status == FileReadStatus::kCannotOpen) return FileCopyStatus::kSourceNotOpened;

  std::vector<char> piece(kCopyPiece);
  for (std::uint64_t left = source.size; left > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::size_t got = ReadSome(source.file, piece.data(), wanted);
    if (!WriteAll(target, std::string_view(piece.data(), got))) {
      return FileCopyStatus::kTargetWriteFailed;
    }
    if (got < wanted) break;  // the end came early (the file shrank), or a read failed
    left -= got;
  }
  return FileCopyStatus::kCopied;
}

bool DeleteRegularFile(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return false;
  const std::size_t slash = utf8_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : utf8_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? utf8_path : utf8_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  // The entry is looked at and removed through the same opened folder, without following it.
  const Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  return parent && fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && unlinkat(parent.get(), name.c_str(), 0) == 0;
}

}  // namespace lattix::platform
