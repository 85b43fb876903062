#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor.h"

namespace lattix::platform {
namespace {

bool NamesNoFile(const std::string &utf8_path) {
  return utf8_path.empty() || utf8_path.find('\0') != std::string::npos;
}

bool IsRegularFile(const Descriptor &file) {
  struct stat info {};
  return file && fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FileContent ReadRegularFile(const std::string &utf8_path) {
  if (NamesNoFile(utf8_path)) return {};
  Descriptor file(::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  if (!S_ISREG(info.st_mode)) return {FileReadStatus::kNotRegularFile, {}};

  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end came early (the file shrank), or a read failed
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return {FileReadStatus::kRead, std::move(bytes)};
}

bool WriteRegularFile(const std::string &utf8_path, std::string_view content) {
  if (NamesNoFile(utf8_path)) return false;
  Descriptor file(
      ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  // Truncated only once it is known to be a regular file.
  if (!IsRegularFile(file) || ftruncate(file.get(), 0) != 0) return false;
  while (!content.empty()) {
    ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace lattix::platform
