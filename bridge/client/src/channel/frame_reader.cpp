#include "channel/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "channel/frame.h"
#include "platform/pipe.h"

namespace lattix {

namespace {

// A buffer that grew for one large frame goes back to this size once it is empty again, so an
// idle pipe does not keep megabytes.
constexpr std::size_t kKeptCapacity = 2 * FrameReader::kReadPiece;

}  // namespace

std::span<char> FrameReader::Prepare() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    if (buffer_.size() > kKeptCapacity) {
      buffer_.resize(kKeptCapacity);
      buffer_.shrink_to_fit();
    }
  }
  // The rest of the frame in progress, when its length is known and within the limit.
  std::size_t wanted = kReadPiece;
  const std::size_t held = end_ - begin_;
  if (skip_ == 0 && held >= kFrameHeaderSize) {
    const std::uint32_t size = ReadLittleEndian32(buffer_.data() + begin_);
    const std::uint64_t frame = kFrameHeaderSize + std::uint64_t{size};
    // A frame over the limit is never held, however long it says it is.
    if (size <= max_body_ && frame > held) wanted = std::max<std::size_t>(wanted, static_cast<std::size_t>(frame - held));
  }
  if (buffer_.size() - end_ < wanted) {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, held);
      begin_ = 0;
      end_ = held;
    }
    if (buffer_.size() - end_ < wanted) buffer_.resize(end_ + wanted);
  }
  return std::span<char>(buffer_.data() + end_, buffer_.size() - end_);
}

void FrameReader::Commit(std::size_t count) { end_ += std::min(count, buffer_.size() - end_); }

std::optional<std::string_view> FrameReader::Next() {
  for (;;) {
    if (skip_ > 0) {
      const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, end_ - begin_));
      begin_ += dropped;
      skip_ -= dropped;
      if (skip_ > 0) return std::nullopt;
    }
    const std::size_t held = end_ - begin_;
    if (held < kFrameHeaderSize) return std::nullopt;
    const std::uint32_t size = ReadLittleEndian32(buffer_.data() + begin_);
    if (size > max_body_) {
      begin_ += kFrameHeaderSize;
      skip_ = size;
      continue;
    }
    if (held - kFrameHeaderSize < size) return std::nullopt;
    const std::string_view body(buffer_.data() + begin_ + kFrameHeaderSize, size);
    begin_ += kFrameHeaderSize + size;
    return body;
  }
}

std::optional<std::string_view> ReadFrame(platform::PipeConnection &pipe, FrameReader &reader) {
  for (;;) {
    if (auto body = reader.Next()) return body;
    const std::span<char> room = reader.Prepare();
    const std::size_t got = pipe.ReadSome(room.data(), room.size());
    if (got == 0) return std::nullopt;
    reader.Commit(got);
  }
}

}  // namespace lattix
