// Version resources on Windows: the system reads the block; the look-ups in it are the shared
// ones (version_block.cpp), so both systems answer alike.
#include "platform/file_version.h"

#include <windows.h>

#include <algorithm>

#include "wide_text.h"

namespace lattix::platform {

std::optional<FileVersionInfo> FileVersionInfo::Read(const std::string &path) {
  std::wstring wide = win32::Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size);
  if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::nullopt;
  return FromBlock(std::move(block));
}

}  // namespace lattix::platform
