// Version resources on POSIX: the block from an ELF section or a PE resource.
#include "platform/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace lattix::platform {
namespace {

constexpr std::string_view kElfSectionName = ".lattix_version";
constexpr std::size_t kMaxBlockSize = 0xffff;  // wLength is 16 bits
constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceId = 1;     // VS_VERSION_INFO

class File {
 public:
  explicit File(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::uint64_t>(info.st_size);
    }
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  std::uint64_t size() const { return size_; }

  // Exactly size bytes at offset, or nothing.
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t offset, std::uint64_t size) const {
    if (offset > size_ || size > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(offset + done));
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

  template <typename T>
  std::optional<T> ReadStruct(std::uint64_t offset) const {
    std::optional<std::vector<std::uint8_t>> bytes = Read(offset, sizeof(T));
    if (!bytes) return std::nullopt;
    T value;
    std::memcpy(&value, bytes->data(), sizeof(T));
    return value;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

template <typename Ehdr, typename Shdr>
std::optional<std::vector<std::uint8_t>> ElfSection(const File &file) {
  std::optional<Ehdr> header = file.template ReadStruct<Ehdr>(0);
  if (!header || header->e_shentsize < sizeof(Shdr) || header->e_shnum == 0 ||
      header->e_shstrndx >= header->e_shnum) {
    return std::nullopt;
  }
  auto section_at = [&](std::size_t index) {
    return file.template ReadStruct<Shdr>(header->e_shoff +
                                          static_cast<std::uint64_t>(index) * header->e_shentsize);
  };
  std::optional<Shdr> names_header = section_at(header->e_shstrndx);
  if (!names_header || names_header->sh_type == SHT_NOBITS) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> names =
      file.Read(names_header->sh_offset, names_header->sh_size);
  if (!names) return std::nullopt;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    std::optional<Shdr> section = section_at(i);
    if (!section) return std::nullopt;
    if (section->sh_name >= names->size() || section->sh_type == SHT_NOBITS) continue;
    const char *name = reinterpret_cast<const char *>(names->data()) + section->sh_name;
    std::size_t room = names->size() - section->sh_name;
    if (std::string_view(name, strnlen(name, room)) != kElfSectionName) continue;
    if (section->sh_size > kMaxBlockSize) return std::nullopt;
    return file.Read(section->sh_offset, section->sh_size);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ElfVersionBlock(const File &file) {
  std::optional<std::vector<std::uint8_t>> ident = file.Read(0, EI_NIDENT);
  if (!ident || std::memcmp(ident->data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  if ((*ident)[EI_DATA] != ELFDATA2LSB) return std::nullopt;
  if ((*ident)[EI_CLASS] == ELFCLASS64) return ElfSection<Elf64_Ehdr, Elf64_Shdr>(file);
  if ((*ident)[EI_CLASS] == ELFCLASS32) return ElfSection<Elf32_Ehdr, Elf32_Shdr>(file);
  return std::nullopt;
}

// A PE image's sections, for turning relative virtual addresses into file offsets.
class PeImage {
 public:
  static std::optional<PeImage> Open(const File &file) {
    std::optional<std::vector<std::uint8_t>> dos = file.Read(0, 64);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
    std::uint64_t pe = Le32(dos->data() + 0x3c);
    std::optional<std::vector<std::uint8_t>> coff = file.Read(pe, 24);
    if (!coff || std::memcmp(coff->data(), "PE\0\0", 4) != 0) return std::nullopt;
    std::uint16_t section_count = Le16(coff->data() + 6);
    std::uint16_t optional_size = Le16(coff->data() + 20);
    std::optional<std::vector<std::uint8_t>> optional = file.Read(pe + 24, optional_size);
    if (!optional || optional_size < 2) return std::nullopt;
    std::uint16_t magic = Le16(optional->data());
    std::size_t count_at = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
    if (count_at == 0 || optional_size < count_at + 4) return std::nullopt;
    std::uint32_t directory_count = Le32(optional->data() + count_at);
    std::size_t resource_at = count_at + 4 + 2 * 8;  // directory 2: resources
    if (directory_count < 3 || optional_size < resource_at + 8) return std::nullopt;
    PeImage image(file);
    image.resource_rva_ = Le32(optional->data() + resource_at);
    if (image.resource_rva_ == 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> table =
        file.Read(pe + 24 + optional_size, static_cast<std::uint64_t>(section_count) * 40);
    if (!table) return std::nullopt;
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::uint8_t *entry = table->data() + i * 40;
      image.sections_.push_back(Section{Le32(entry + 12), Le32(entry + 8), Le32(entry + 16),
                                        Le32(entry + 20)});
    }
    return image;
  }

  std::optional<std::vector<std::uint8_t>> ReadRva(std::uint64_t rva, std::uint64_t size) const {
    for (const Section &section : sections_) {
      std::uint64_t span = std::max(section.virtual_size, section.raw_size);
      if (rva < section.address || rva - section.address >= span) continue;
      std::uint64_t within = rva - section.address;
      if (within > section.raw_size || size > section.raw_size - within) return std::nullopt;
      return file_.Read(section.raw_offset + within, size);
    }
    return std::nullopt;
  }

  // The RT_VERSION resource: id 1 when present, else the first name; its first language.
  std::optional<std::vector<std::uint8_t>> VersionResource() const {
    constexpr std::uint32_t kSubdirectory = 0x80000000u;
    std::optional<std::uint32_t> by_type = Lookup(0, kResourceTypeVersion, true);
    if (!by_type || (*by_type & kSubdirectory) == 0) return std::nullopt;
    std::optional<std::uint32_t> by_name = Lookup(*by_type, kVersionResourceId, false);
    if (!by_name || (*by_name & kSubdirectory) == 0) return std::nullopt;
    std::optional<std::uint32_t> by_language = Lookup(*by_name, 0, false);
    if (!by_language || (*by_language & kSubdirectory) != 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> data = ReadRva(resource_rva_ + *by_language, 16);
    if (!data) return std::nullopt;
    std::uint32_t size = Le32(data->data() + 4);
    if (size > kMaxBlockSize) return std::nullopt;
    return ReadRva(Le32(data->data()), size);
  }

 private:
  struct Section {
    std::uint64_t address, virtual_size, raw_size, raw_offset;
  };
  explicit PeImage(const File &file) : file_(file) {}

  // In the directory at offset (from the resource root), the entry with id; without exact,
  // the entry with id or else the first entry. Returns the entry's target, with the high bit
  // set when it is a subdirectory (levels one and two must be).
  std::optional<std::uint32_t> Lookup(std::uint32_t offset, std::uint32_t id, bool exact) const {
    offset &= 0x7fffffffu;
    std::optional<std::vector<std::uint8_t>> head = ReadRva(resource_rva_ + offset, 16);
    if (!head) return std::nullopt;
    std::size_t count = static_cast<std::size_t>(Le16(head->data() + 12)) + Le16(head->data() + 14);
    std::optional<std::vector<std::uint8_t>> entries =
        ReadRva(resource_rva_ + offset + 16, static_cast<std::uint64_t>(count) * 8);
    if (!entries || count == 0) return std::nullopt;
    std::optional<std::uint32_t> first;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t name = Le32(entries->data() + i * 8);
      std::uint32_t target = Le32(entries->data() + i * 8 + 4);
      if ((name & 0x80000000u) == 0 && name == id) return target;
      if (!first) first = target;
    }
    return exact ? std::nullopt : first;
  }

  const File &file_;
  std::uint32_t resource_rva_ = 0;
  std::vector<Section> sections_;
};

std::optional<std::vector<std::uint8_t>> PeVersionBlock(const File &file) {
  std::optional<PeImage> image = PeImage::Open(file);
  return image ? image->VersionResource() : std::nullopt;
}

}  // namespace

std::optional<FileVersionInfo> FileVersionInfo::Read(const std::string &path) {
  File file(path);
  if (file.size() == 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> block = ElfVersionBlock(file);
  if (!block) block = PeVersionBlock(file);
  if (!block) return std::nullopt;
  return FromBlock(std::move(*block));
}

}  // namespace lattix::platform
