// Version resources on POSIX: the block from an ELF section or a PE resource.
#include "platform/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pe_resource.h"

namespace lattix::platform {
namespace {

constexpr std::string_view kElfSectionName = ".lattix_version";
constexpr std::size_t kMaxBlockSize = 0xffff;  // wLength is 16 bits

// A regular file opened for reading, with its size taken once at opening. Other kinds, such as
// folders and pipes, set open_error_, so callers check open_error() before they read.
class File {
 public:
  explicit File(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
      open_error_ = errno;
    } else if (!S_ISREG(info.st_mode)) {
      open_error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
      size_ = static_cast<std::uint64_t>(info.st_size);
    }
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  std::uint64_t size() const { return size_; }
  // Why it is not open as a regular file; 0 when it is.
  int open_error() const { return open_error_; }

  // Exactly size bytes at offset, or nothing.
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t offset, std::uint64_t size) const {
    // Written as a subtraction so that huge values from a file header cannot wrap around. In a
    // 100-byte file, 20 bytes at offset 90 fail because 20 > 100 - 90. It also bounds the
    // allocation below by the file's size.
    if (offset > size_ || size > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(offset + done));
      // The file may have shrunk since its size was taken; a short result counts as none.
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

  // Copies the bytes into a T instead of casting the buffer, which avoids alignment trouble. T has
  // to be a plain structure laid out as in the file.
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
  int open_error_ = 0;
};

// Finds the version section by name: the header leads to the section table, the table to the
// section holding the names, and each entry's name is compared until one matches. One template
// serves 32-bit and 64-bit files, whose headers differ in field widths.
template <typename Ehdr, typename Shdr>
std::optional<std::vector<std::uint8_t>> ElfSection(const File &file) {
  std::optional<Ehdr> header = file.template ReadStruct<Ehdr>(0);
  if (!header || header->e_shentsize < sizeof(Shdr) || header->e_shnum == 0 ||
      header->e_shstrndx >= header->e_shnum) {
    return std::nullopt;
  }
  // The step is the entry size the file states, which may exceed sizeof(Shdr). With the table at
  // 1000 and entries of 64 bytes, index 3 is read at 1192.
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
    // A name offset outside the table would point past the buffer, and a SHT_NOBITS section has no
    // bytes in the file; such entries are passed over.
    if (section->sh_name >= names->size() || section->sh_type == SHT_NOBITS) continue;
    const char *name = reinterpret_cast<const char *>(names->data()) + section->sh_name;
    // The last name may lack its terminating NUL, so the scan stops at the table's end: in a table
    // of 20 bytes, a name at 15 has room for 5.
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
  // The header fields are used as they lie in the file, without byte swapping, so big-endian files
  // are turned away.
  if ((*ident)[EI_DATA] != ELFDATA2LSB) return std::nullopt;
  if ((*ident)[EI_CLASS] == ELFCLASS64) return ElfSection<Elf64_Ehdr, Elf64_Shdr>(file);
  if ((*ident)[EI_CLASS] == ELFCLASS32) return ElfSection<Elf32_Ehdr, Elf32_Shdr>(file);
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PeVersionBlock(const File &file) {
  return pe::VersionResource(
      file.size(), [&](std::uint64_t offset, std::uint64_t size) { return file.Read(offset, size); });
}

}  // namespace

Expected<FileVersionInfo> FileVersionInfo::Read(const std::string &path) {
  File file(path);
  if (file.open_error() != 0) {
    return Error{file.open_error(),
                 "cannot read " + path + ": " + std::strerror(file.open_error())};
  }
  std::optional<std::vector<std::uint8_t>> block = ElfVersionBlock(file);
  // Tried for files that are not ELF and equally for ELF files without a usable version section.
  if (!block) block = PeVersionBlock(file);
  std::optional<FileVersionInfo> info = block ? FromBlock(std::move(*block)) : std::nullopt;
  // Damaged headers, an absent block and one that FromBlock rejects all end here as kNotFound; a
  // file that could not be opened was reported above with its system error.
  if (!info) return Error{0, path + " carries no version resource", ErrorKind::kNotFound};
  return std::move(*info);
}

}  // namespace lattix::platform
