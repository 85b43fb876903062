// The pipe frame reader: whatever bytes arrive, cut into reads of whatever sizes, the reader
// hands on exactly the whole frames within its limit, in order, the same as a plain parse of the
// whole stream, and never reads beyond what arrived. The first input byte picks the limit, the
// second the size of the reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "channel/frame.h"
#include "channel/frame_reader.h"

namespace {

// The stream parsed in one go, as the frame format says.
std::vector<std::string_view> PlainParse(std::string_view stream, std::uint32_t limit, bool *cut_short) {
  std::vector<std::string_view> frames;
  std::size_t at = 0;
  while (stream.size() - at >= lattix::kFrameHeaderSize) {
    const std::uint64_t size = lattix::ReadLittleEndian32(stream.data() + at);
    at += lattix::kFrameHeaderSize;
    if (size > stream.size() - at) {
      *cut_short = true;
      return frames;
    }
    if (size <= limit) frames.push_back(stream.substr(at, size));
    at += size;
  }
  *cut_short = at != stream.size();
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t limit = data[0] * 97u;
  const std::size_t piece = std::size_t{data[1]} * 13 + 1;
  const std::string_view stream(reinterpret_cast<const char *>(data) + 2, size - 2);

  bool cut_short = false;
  const std::vector<std::string_view> expected = PlainParse(stream, limit, &cut_short);

  lattix::FrameReader reader(limit);
  std::vector<std::string> got;
  for (std::size_t at = 0; at < stream.size();) {
    const auto room = reader.Prepare();
    if (room.empty()) __builtin_trap();
    const std::size_t count = std::min({piece, room.size(), stream.size() - at});
    std::memcpy(room.data(), stream.data() + at, count);
    reader.Commit(count);
    at += count;
    while (auto body = reader.Next()) {
      if (body->size() > limit) __builtin_trap();
      got.emplace_back(*body);
    }
  }
  if (got.size() != expected.size()) __builtin_trap();
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) __builtin_trap();
  }
  if (reader.InFrame() != cut_short) __builtin_trap();
  return 0;
}
