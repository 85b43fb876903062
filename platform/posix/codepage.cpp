#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace lattix::platform {
namespace {

constexpr const char *kCp949 = "CP949";
constexpr const char *kUtf8 = "UTF-8";
// No byte-order mark: std::u16string holds code units in the machine's own order.
constexpr const char *kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

class Converter {
 public:
  Converter(const char *to, const char *from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (IsOpen()) iconv_close(handle_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nothing when a byte sequence is invalid, incomplete or has no
  // form in the target encoding.
  std::optional<std::string> Convert(const char *data, std::size_t size) {
    if (!IsOpen()) return std::nullopt;
    std::string out(size * 2 + 16, '\0');
    char *in = const_cast<char *>(data);  // iconv's signature; the input is not written
    std::size_t in_left = size;
    std::size_t used = 0;
    bool flushed = false;
    while (in_left > 0 || !flushed) {
      char *dst = out.data() + used;
      std::size_t out_left = out.size() - used;
      // Once all input is read, a call without input ends any shift state.
      flushed = in_left == 0;
      std::size_t rc = flushed ? iconv(handle_, nullptr, nullptr, &dst, &out_left)
                               : iconv(handle_, &in, &in_left, &dst, &out_left);
      used = out.size() - out_left;
      if (rc == static_cast<std::size_t>(-1)) {
        if (errno != E2BIG) return std::nullopt;
        flushed = false;
        out.resize(out.size() * 2);
      } else if (rc != 0) {
        return std::nullopt;  // characters replaced by glibc: the result would be lossy
      }
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::string> Cp949ToUtf8(std::string_view cp949) {
  return Converter(kUtf8, kCp949).Convert(cp949.data(), cp949.size());
}

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  return Converter(kCp949, kUtf8).Convert(utf8.data(), utf8.size());
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::optional<std::string> bytes = Converter(kUtf16, kUtf8).Convert(utf8.data(), utf8.size());
  if (!bytes) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  std::memcpy(units.data(), bytes->data(), units.size() * sizeof(char16_t));
  return units;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16) {
  return Converter(kUtf8, kUtf16)
      .Convert(reinterpret_cast<const char *>(utf16.data()), utf16.size() * sizeof(char16_t));
}

}  // namespace lattix::platform
