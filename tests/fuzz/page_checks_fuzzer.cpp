// The checks a page message passes before it is forwarded: the path, JSON, the origin against the
// handshake's Origin header, and the required fields. Input: a header origin, a NUL, a request.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channel/page_request.h"
#include "localserver/page_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::size_t cut = input.find('\0');
  std::string_view header = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
  std::string_view request = cut == std::string_view::npos ? input : input.substr(cut + 1);

  lattix::IsAllowedPath(input);
  lattix::ModuleKeyOfPath(input);
  const std::optional<lattix::PageRequest> parsed = lattix::ParsePageRequest(request);
  if (!parsed) return 0;
  bool origin_ok = lattix::OriginMatches(header, *parsed);
  // Equal texts without a port always match themselves, unless the request names no origin.
  const std::string &origin = parsed->origin;
  if (!origin.empty() && origin.find(':') == std::string::npos && header == origin &&
      !origin_ok) {
    __builtin_trap();
  }
  lattix::HasRequiredFields(*parsed);
  return 0;
}
