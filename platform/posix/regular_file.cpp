#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor.h"

namespace lattix::platform {

FileContent ReadRegularFile(const std::string &utf8_path) {
  if (utf8_path.empty() || utf8_path.find('\0') != std::string::npos) return {};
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

}  // namespace lattix::platform
