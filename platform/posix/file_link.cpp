#include "platform/file_link.h"

#include <system_error>

namespace lattix::platform {

bool IsLink(const std::filesystem::path &path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

bool RemoveLink(const std::filesystem::path &path) {
  // remove unlinks a symbolic link; it never follows one.
  std::error_code error;
  return IsLink(path) && std::filesystem::remove(path, error);
}

}  // namespace lattix::platform
