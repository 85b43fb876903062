/*
 * Moves frames from a pipe to a test through a queue: the reader thread fills it, and Next and
 * Ended wait on it under one mutex and condition variable. The pipe is only borrowed and must
 * outlive the client.
 */
#include "lattix_test/frame_client.h"

#include "channel/frame.h"
#include "channel/frame_reader.h"
#include "platform/pipe.h"

namespace lattix::testing {

// The reader thread is the last member, so the queue and mutex exist before it runs.
FrameClient::FrameClient(platform::PipeConnection &pipe, std::uint32_t max_body)
    : pipe_(pipe), reader_([this, max_body] { Run(max_body); }) {}

FrameClient::~FrameClient() {
  // Must precede the join, as the thread may be blocked in a read.
  pipe_.Shutdown();
  reader_.join();
}

bool FrameClient::Send(std::uint32_t connection_id, std::string_view text) {
  const auto id = EncodeConnectionId(connection_id);
  return pipe_.WriteFrame(ConnectionIdBytes(id), text).has_value();
}

std::optional<ModuleFrame> FrameClient::Next(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return !frames_.empty() || ended_; });
  // Checked instead of ended_, so frames queued before the end are still handed out.
  if (frames_.empty()) return std::nullopt;
  ModuleFrame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

bool FrameClient::Ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return frames_.empty() && ended_; });
}

void FrameClient::Run(std::uint32_t max_body) {
  FrameReader reader(max_body);
  while (const std::optional<std::string_view> body = ReadFrame(pipe_, reader)) {
    const std::optional<ModuleText> text = SplitModuleText(*body);
    if (!text) break;
    std::lock_guard lock(mutex_);
    // Copies the text, which is only a view of the body just read.
    frames_.push_back(ModuleFrame{text->connection_id, std::string(text->text)});
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace lattix::testing
