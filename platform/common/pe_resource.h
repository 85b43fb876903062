// The version resource of a PE file (.exe, .dll), read only within the file's own bytes: a cut
// or damaged file gives nothing rather than making the reader look elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lattix::platform::pe {

// Exactly size bytes at offset of the file, or nothing.
using ReadAt = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t offset, std::uint64_t size)>;

// The RT_VERSION resource's bytes (the VS_VERSIONINFO block); nothing for a file that is not a
// PE image or has no such resource.
std::optional<std::vector<std::uint8_t>> VersionResource(std::uint64_t file_size, const ReadAt &read);

}  // namespace lattix::platform::pe
