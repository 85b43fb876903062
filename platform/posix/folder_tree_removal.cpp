// Tree deletion by descriptors: a name is looked at, opened and deleted relative to the folder
// that holds it, so swapping a folder for a link between the look and the use changes nothing.
#include "platform/folder_tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace lattix::platform {
namespace {

constexpr int kFolderOpenFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

struct FolderCloser {
  void operator()(DIR *folder) const { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

// The folder at name in the folder at, never through a link; errno tells why when nothing.
OpenFolder OpenAt(int at, const char *name) {
  const int fd = ::openat(at, name, kFolderOpenFlags);
  if (fd < 0) return nullptr;
  OpenFolder folder(::fdopendir(fd));  // from here the stream owns fd
  if (!folder) ::close(fd);
  return folder;
}

dev_t DeviceOf(DIR *folder) {
  struct stat opened {};
  if (::fstat(::dirfd(folder), &opened) != 0 || !S_ISDIR(opened.st_mode)) return dev_t(-1);
  return opened.st_dev;
}

class TreeRemoval {
 public:
  TreeRemoval(dev_t device, const FolderTreeProbe &probe) : device_(device), probe_(probe) {}

  // Empties the open folder; depth counts from the given folder.
  void Empty(DIR *folder, const std::filesystem::path &path, std::size_t depth) const {
    const int at = ::dirfd(folder);
    for (const std::string &name : Names(folder)) {
      struct stat entry {};
      if (::fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(entry.st_mode)) {
        (void)::unlinkat(at, name.c_str(), 0);  // a link goes as a link
        continue;
      }
      if (depth >= kFolderTreeMaxDepth) continue;
      if (probe_) probe_(path / name);
      OpenFolder child = OpenAt(at, name.c_str());
      if (!child) {
        // Swapped for a link or a file since fstatat: delete that entry itself.
        if (errno == ELOOP || errno == ENOTDIR) (void)::unlinkat(at, name.c_str(), 0);
        continue;
      }
      if (DeviceOf(child.get()) != device_) continue;  // another file system is never entered
      Empty(child.get(), path / name, depth + 1);
      child.reset();
      (void)::unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
  }

 private:
  // The names first, so that deleting does not disturb the reading.
  static std::vector<std::string> Names(DIR *folder) {
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    return names;
  }

  dev_t device_;
  const FolderTreeProbe &probe_;
};

}  // namespace

void RemoveFolderTree(const std::filesystem::path &folder, const FolderTreeProbe &probe) {
  OpenFolder top = OpenAt(AT_FDCWD, folder.c_str());
  if (!top) {
    // O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP for a link, by kernel.
    struct stat entry {};
    if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(folder.c_str(), &entry) == 0 &&
        S_ISLNK(entry.st_mode)) {
      (void)::unlink(folder.c_str());  // unlink never follows the link it removes
    }
    return;
  }
  const dev_t device = DeviceOf(top.get());
  if (device == dev_t(-1)) return;
  TreeRemoval(device, probe).Empty(top.get(), folder, 0);
  top.reset();
  // By path, but rmdir takes nothing but an empty folder and never follows a link.
  (void)::rmdir(folder.c_str());
}

}  // namespace lattix::platform
