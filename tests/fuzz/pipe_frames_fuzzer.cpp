// The pipe frame reader: whatever bytes a client writes, the server hands on only whole frames
// within the limits, never reads beyond what arrived, and ends when the client goes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "channel/pipe_server.h"
#include "platform/pipe.h"

namespace {

std::atomic<std::uint64_t> handed_bytes{0};

void CountFrame(void *, const char *body, std::uint32_t size) {
  if (size > lattix::kMaxFrameBody || body[size] != '\0') __builtin_trap();
  handed_bytes += size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/lattix-fuzz-pipes-XXXXXX";
  if (char *made = mkdtemp(dir.data())) setenv("LATTIX_RUNTIME_DIR", made, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  lattix::PipeServer server("fuzz", false);
  if (server.Start(&CountFrame, nullptr) != lattix::kPipeStartOk) __builtin_trap();
  lattix::platform::PipeConnection client =
      lattix::platform::PipeConnection::Connect("fuzz", std::chrono::milliseconds(1000));
  if (!client.IsOpen()) __builtin_trap();
  handed_bytes = 0;
  client.WriteAll(std::string_view(reinterpret_cast<const char *>(data), size));
  client.CloseWrite();
  // The reader sees the end of the stream and lets the client go, which the client sees as the
  // end of its own stream. A reader that hangs on a short frame hangs here: libFuzzer's -timeout
  // reports it.
  char byte;
  if (client.ReadFull(&byte, 1) != 0) __builtin_trap();
  if (handed_bytes > size) __builtin_trap();
  server.Stop();
  return 0;
}
