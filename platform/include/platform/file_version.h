// A file's version resource: the VS_VERSIONINFO block and look-ups in it.
//
// POSIX finds the block in the ELF section ".lattix_version" of our own binaries and in the
// RT_VERSION resource of PE files (.rsrc); Windows reads PE files the same way. Strings of the block are UTF-16 and come back as
// UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"

namespace lattix::platform {

class FileVersionInfo {
 public:
  // The version resource of the file at path. Fails with kNotFound when the file carries no
  // well-formed block, with kFailed when it cannot be read.
  static Expected<FileVersionInfo> Read(const std::string &path);
  // A block as it is stored in a file; nothing when it is not well-formed at its top (a parse of
  // bytes in memory: there is no other reason).
  static std::optional<FileVersionInfo> FromBlock(std::vector<std::uint8_t> block);

  // The value at a sub-block path such as "\VarFileInfo\Translation" ("\" names the block's own
  // value); names match without regard to ASCII case. Binary values come back as their bytes.
  // Nothing when a part of the path is missing.
  std::optional<std::vector<std::uint8_t>> QueryBytes(std::string_view sub_block) const;
  // The text at a path such as "\StringFileInfo\040904B0\ProductVersion", up to its first NUL.
  std::optional<std::string> QueryString(std::string_view sub_block) const;

  const std::vector<std::uint8_t> &block() const { return block_; }

 private:
  explicit FileVersionInfo(std::vector<std::uint8_t> block) : block_(std::move(block)) {}
  std::vector<std::uint8_t> block_;
};

}  // namespace lattix::platform
