// Version resources on Windows: the PE reader shared with POSIX, over the file's own bytes.
// GetFileVersionInfoW trusts the image's layout; a damaged file was seen to crash it, and a
// cut one to give a cut block. The look-ups in the block are shared too (version_block.cpp).
#include "platform/file_version.h"

#include <windows.h>

#include <algorithm>

#include "owned_handle.h"
#include "pe_resource.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

class File {
 public:
  explicit File(const std::string &path) {
    std::wstring wide = win32::Widen(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    handle_ = win32::OwnedHandle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ && ::GetFileInformationByHandle(handle_.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && ::GetFileSizeEx(handle_.get(), &size)) {
      size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
  }

  std::uint64_t size() const { return size_; }

  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t offset, std::uint64_t size) const {
    if (offset > size_ || size > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at{};
      const std::uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD got = 0;
      if (!::ReadFile(handle_.get(), bytes.data() + done, chunk, &got, &at) || got == 0) return std::nullopt;
      done += got;
    }
    return bytes;
  }

 private:
  win32::OwnedHandle handle_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::optional<FileVersionInfo> FileVersionInfo::Read(const std::string &path) {
  const File file(path);
  std::optional<std::vector<std::uint8_t>> block = pe::VersionResource(
      file.size(), [&](std::uint64_t offset, std::uint64_t size) { return file.Read(offset, size); });
  if (!block) return std::nullopt;
  return FromBlock(std::move(*block));
}

}  // namespace lattix::platform
