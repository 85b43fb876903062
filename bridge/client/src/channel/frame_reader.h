// Reading frames from a pipe's byte stream: a 4-byte little-endian length N, then N bytes.
//
// The reader owns a buffer that the caller fills from its stream (a blocking read or an
// asynchronous one, as many bytes as the stream has) and then takes every whole frame out of
// it, so one read serves many frames. Each reader has its limit: a frame whose N is larger is
// read and thrown away, and the stream stays in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lattix {

namespace platform {
class PipeConnection;
}

class FrameReader {
 public:
  // How much room Prepare offers at least, so that a read takes what a busy stream holds.
  static constexpr std::size_t kReadPiece = 65536;

  explicit FrameReader(std::uint32_t max_body) : max_body_(max_body) {}

  // Room to read into at the end of the buffer: at least kReadPiece bytes, and the whole rest of
  // a frame already begun. Views from Next are invalid afterwards.
  std::span<char> Prepare();
  // count bytes were read into the room Prepare gave.
  void Commit(std::size_t count);

  // The body of the next whole frame within the limit, valid until the next Prepare; nothing
  // when more bytes are needed. Frames over the limit are skipped on the way.
  std::optional<std::string_view> Next();

  // True while a frame has begun but not ended: a stream that ends now was cut short.
  bool InFrame() const { return skip_ > 0 || end_ > begin_; }

  std::uint32_t max_body() const { return max_body_; }

 private:
  std::uint32_t max_body_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first byte not yet taken
  std::size_t end_ = 0;    // one past the last byte read
  std::uint64_t skip_ = 0; // bytes of an over-limit frame still to throw away
};

// One frame read from a blocking pipe connection through reader: the body, valid until the
// reader's next use. Nothing when the stream ends or fails (at a frame boundary or not).
std::optional<std::string_view> ReadFrame(platform::PipeConnection &pipe, FrameReader &reader);

}  // namespace lattix
