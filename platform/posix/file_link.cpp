/*
 * Recognises and deletes symbolic links without touching what they point to.
 */
#include "platform/file_link.h"

#include <cerrno>
#include <system_error>

namespace lattix::platform {

bool IsLink(const std::filesystem::path &path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link still counts; a path that is
  // absent or cannot be read does not.
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

Expected<void> RemoveLink(const std::filesystem::path &path) {
  if (!IsLink(path)) return Error{EINVAL, path.string() + " is no link"};
  // remove unlinks a symbolic link; it never follows one.
  std::error_code error;
  if (!std::filesystem::remove(path, error)) {
    return Error{error.value(), "cannot remove the link " + path.string() + ": " + error.message()};
  }
  return {};
}

}  // namespace lattix::platform
