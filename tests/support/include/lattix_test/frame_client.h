// A test's end of a module pipe: writes module frames (length, connection id, text) and reads the
// frames that come back on a thread of its own, so a test can wait for the next one with a time
// limit while the other side keeps writing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace lattix::platform {
class PipeConnection;
}

namespace lattix::testing {

struct ModuleFrame {
  std::uint32_t connection_id = 0;
  std::string text;
};

class FrameClient {
 public:
  // Reads pipe until it ends, a frame is too short for a connection id, or the client goes.
  // Frames over max_body are skipped, as the pipe's own reader does.
  FrameClient(platform::PipeConnection &pipe, std::uint32_t max_body);
  // Shuts the pipe down, which ends the reading thread.
  ~FrameClient();
  FrameClient(const FrameClient &) = delete;
  FrameClient &operator=(const FrameClient &) = delete;

  bool Send(std::uint32_t connection_id, std::string_view text);

  // The next frame read; nothing when the stream has ended or the limit passed first.
  std::optional<ModuleFrame> Next(std::chrono::milliseconds limit);

  // True once the stream has ended (and every frame before the end was taken), waiting up to
  // limit for that.
  bool Ended(std::chrono::milliseconds limit);

 private:
  void Run(std::uint32_t max_body);

  platform::PipeConnection &pipe_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ModuleFrame> frames_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace lattix::testing
