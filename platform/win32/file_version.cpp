// Version resources on Windows: the PE reader shared with POSIX, over the file's own bytes.
// GetFileVersionInfoW trusts the image's layout; a damaged file was seen to crash it, and a
// cut one to give a cut block. The look-ups in the block are shared too (version_block.cpp).
#include "platform/file_version.h"

#include <windows.h>

#include <algorithm>

#include "owned_handle.h"
#include "pe_resource.h"
#include "system_error.h"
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
    if (!handle_ || !::GetFileInformationByHandle(handle_.get(), &info)) {
      open_error_ = ::GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      open_error_ = ERROR_DIRECTORY;
    } else if (!::GetFileSizeEx(handle_.get(), &size)) {
      open_error_ = ::GetLastError();
    } else {
      size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
  }

  std::uint64_t size() const { return size_; }
  // Why it cannot be read; 0 when it can.
  DWORD open_error() const { return open_error_; }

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
  DWORD open_error_ = 0;
};

}  // namespace

Expected<FileVersionInfo> FileVersionInfo::Read(const std::string &path) {
  const File file(path);
  if (file.open_error() != 0) return win32::SystemError("cannot read " + path, file.open_error());
  std::optional<std::vector<std::uint8_t>> block = pe::VersionResource(
      file.size(), [&](std::uint64_t offset, std::uint64_t size) { return file.Read(offset, size); });
  std::optional<FileVersionInfo> info = block ? FromBlock(std::move(*block)) : std::nullopt;
  if (!info)
    return Error{ERROR_RESOURCE_TYPE_NOT_FOUND, path + " carries no version resource",
                 ErrorKind::kNotFound};
  return std::move(*info);
}

}  // namespace lattix::platform
