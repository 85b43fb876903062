/*
 * Finds the version resource by walking a PE file from its DOS header to the resource directory
 * and down that directory's three levels: type, name, language. Open checks the headers and
 * collects the section list; Lookup then picks one entry per level, and ReadRva turns the image
 * addresses found there into file offsets. A failed read or check at any step ends the search with
 * nothing.
 */
#include "pe_resource.h"

#include <algorithm>
#include <cstring>

namespace lattix::platform::pe {
namespace {

constexpr std::size_t kMaxBlockSize = 0xffff;       // wLength is 16 bits
constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceId = 1;     // VS_VERSION_INFO

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A PE image's sections, for turning relative virtual addresses into file offsets.
class PeImage {
 public:
  static std::optional<PeImage> Open(const ReadAt &file) {
    std::optional<std::vector<std::uint8_t>> dos = file(0, 64);
    // ReadAt delivers exactly the size asked for, so the fixed offsets below need no length checks
    // of their own.
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
    std::uint64_t pe = Le32(dos->data() + 0x3c);
    std::optional<std::vector<std::uint8_t>> coff = file(pe, 24);
    if (!coff || std::memcmp(coff->data(), "PE\0\0", 4) != 0) return std::nullopt;
    std::uint16_t section_count = Le16(coff->data() + 6);
    std::uint16_t optional_size = Le16(coff->data() + 20);
    std::optional<std::vector<std::uint8_t>> optional = file(pe + 24, optional_size);
    if (!optional || optional_size < 2) return std::nullopt;
    std::uint16_t magic = Le16(optional->data());
    // The optional header's magic tells PE32 (0x10b) from PE32+ (0x20b), whose wider fields push
    // the directory count from offset 92 to 108.
    std::size_t count_at = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
    if (count_at == 0 || optional_size < count_at + 4) return std::nullopt;
    std::uint32_t directory_count = Le32(optional->data() + count_at);
    std::size_t resource_at = count_at + 4 + 2 * 8;  // directory 2: resources
    if (directory_count < 3 || optional_size < resource_at + 8) return std::nullopt;
    PeImage image(file);
    image.resource_rva_ = Le32(optional->data() + resource_at);
    if (image.resource_rva_ == 0) return std::nullopt;
    // The section table follows the optional header; the 24 bytes are the 4-byte signature and the
    // 20-byte COFF header.
    std::optional<std::vector<std::uint8_t>> table =
        file(pe + 24 + optional_size, static_cast<std::uint64_t>(section_count) * 40);
    if (!table) return std::nullopt;
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::uint8_t *entry = table->data() + i * 40;
      image.sections_.push_back(Section{Le32(entry + 12), Le32(entry + 8), Le32(entry + 16),
                                        Le32(entry + 20)});
    }
    return image;
  }

  // Reads size bytes at an image address. With a section at address 0x1000, raw size 0x200 and raw
  // offset 0x400, address 0x1010 is read at file offset 0x410. An address in no section gives
  // nothing.
  std::optional<std::vector<std::uint8_t>> ReadRva(std::uint64_t rva, std::uint64_t size) const {
    for (const Section &section : sections_) {
      std::uint64_t span = std::max(section.virtual_size, section.raw_size);
      if (rva < section.address || rva - section.address >= span) continue;
      std::uint64_t within = rva - section.address;
      // Bytes past the raw size exist only in memory, not in the file. Comparing with what
      // remains, after within is known to fit, keeps the subtraction from wrapping.
      if (within > section.raw_size || size > section.raw_size - within) return std::nullopt;
      return file_(section.raw_offset + within, size);
    }
    return std::nullopt;
  }

  // The RT_VERSION resource: id 1 when present, else the first name; its first language.
  std::optional<std::vector<std::uint8_t>> VersionResource() const {
    constexpr std::uint32_t kSubdirectory = 0x80000000u;
    // Only the type must match exactly; for the name and the language the first entry will do.
    std::optional<std::uint32_t> by_type = Lookup(0, kResourceTypeVersion, true);
    if (!by_type || (*by_type & kSubdirectory) == 0) return std::nullopt;
    std::optional<std::uint32_t> by_name = Lookup(*by_type, kVersionResourceId, false);
    if (!by_name || (*by_name & kSubdirectory) == 0) return std::nullopt;
    std::optional<std::uint32_t> by_language = Lookup(*by_name, 0, false);
    if (!by_language || (*by_language & kSubdirectory) != 0) return std::nullopt;
    // The leaf is a 16-byte data entry: address, then size. That address is relative to the image,
    // while the directory offsets are relative to the resource root.
    std::optional<std::vector<std::uint8_t>> data = ReadRva(resource_rva_ + *by_language, 16);
    if (!data) return std::nullopt;
    std::uint32_t size = Le32(data->data() + 4);
    if (size > kMaxBlockSize) return std::nullopt;
    return ReadRva(Le32(data->data()), size);
  }

 private:
  struct Section {
    // Held in 64 bits so that adding two 32-bit header values cannot wrap.
    std::uint64_t address, virtual_size, raw_size, raw_offset;
  };
  explicit PeImage(const ReadAt &file) : file_(file) {}

  // In the directory at offset (from the resource root), the entry with id; without exact,
  // the entry with id or else the first entry. Returns the entry's target, with the high bit
  // set when it is a subdirectory (levels one and two must be).
  std::optional<std::uint32_t> Lookup(std::uint32_t offset, std::uint32_t id, bool exact) const {
    offset &= 0x7fffffffu;
    std::optional<std::vector<std::uint8_t>> head = ReadRva(resource_rva_ + offset, 16);
    if (!head) return std::nullopt;
    // Entries with a text name and entries with a number are counted separately but stored in one
    // run after the 16-byte head.
    std::size_t count = static_cast<std::size_t>(Le16(head->data() + 12)) + Le16(head->data() + 14);
    std::optional<std::vector<std::uint8_t>> entries =
        ReadRva(resource_rva_ + offset + 16, static_cast<std::uint64_t>(count) * 8);
    if (!entries || count == 0) return std::nullopt;
    std::optional<std::uint32_t> first;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t name = Le32(entries->data() + i * 8);
      std::uint32_t target = Le32(entries->data() + i * 8 + 4);
      // A set high bit marks a text name, whose other bits are an offset and must not be compared
      // with an id.
      if ((name & 0x80000000u) == 0 && name == id) return target;
      if (!first) first = target;
    }
    return exact ? std::nullopt : first;
  }

  // A reference, not a copy: the caller's reader must outlive the image.
  const ReadAt &file_;
  std::uint32_t resource_rva_ = 0;
  std::vector<Section> sections_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> VersionResource(std::uint64_t file_size, const ReadAt &read) {
  if (file_size == 0) return std::nullopt;
  std::optional<PeImage> image = PeImage::Open(read);
  return image ? image->VersionResource() : std::nullopt;
}

}  // namespace lattix::platform::pe
