#include "host/module_host.h"

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "channel/frame.h"
#include "channel/frame_reader.h"
#include "channel/messages.h"
#include "channel/pipe_names.h"
#include "host/dispatcher.h"
#include "host/module_id.h"
#include "installation/role_arguments.h"
#include "platform/pipe.h"

namespace lattix {
namespace {

constexpr auto kBusyPipeWait = std::chrono::milliseconds(5000);

// The callback pipe of the running host. The lock guards the pointer only: writers copy it
// and write without it, whole frames kept apart by the connection's write lock.
std::mutex callback_pipe_mutex;
std::shared_ptr<platform::PipeConnection> callback_pipe;

void PublishCallbackPipe(std::shared_ptr<platform::PipeConnection> pipe) {
  std::lock_guard lock(callback_pipe_mutex);
  callback_pipe = std::move(pipe);
}

std::shared_ptr<platform::PipeConnection> CurrentCallbackPipe() {
  std::lock_guard lock(callback_pipe_mutex);
  return callback_pipe;
}

// Requests one at a time, in the order they arrive, until the stream ends or a write fails.
// One read takes every frame the service has written so far.
void Serve(platform::PipeConnection &request_pipe, const ModuleKey &module) {
  FrameReader reader(kMaxRequestFrameBody);
  for (;;) {
    // The end of the stream is the stop message; a frame cut short is a broken pipe.
    const std::optional<std::string_view> body = ReadFrame(request_pipe, reader);
    if (!body) return;
    // Too short to carry a connection id (the empty frame included): nothing to answer.
    const std::optional<ModuleText> request = SplitModuleText(*body);
    if (!request) continue;
    std::string reply = DispatchRequest(module, request->text, request->connection_id);
    if (reply.empty()) continue;
    const auto id = EncodeConnectionId(request->connection_id);
    if (!request_pipe.WriteFrame(ConnectionIdBytes(id), reply)) return;
  }
}

}  // namespace

int RunModuleHost(std::string_view argument) {
  if (argument.size() > installation::kMaxRoleArgumentLength) return kHostExitBadArgument;
  std::optional<std::string> key =
      installation::RoleArgumentKey(argument, installation::kModuleHostRole);
  if (!key) return kHostExitBadArgument;

  try {
    platform::Expected<platform::PipeConnection> request_pipe =
        platform::PipeConnection::Connect(RequestPipeName(*key), kBusyPipeWait);
    if (!request_pipe) return kHostExitNoPipes;
    platform::Expected<platform::PipeConnection> callback_pipe =
        platform::PipeConnection::Connect(CallbackPipeName(*key), kBusyPipeWait);
    if (!callback_pipe) return kHostExitNoPipes;
    auto callbacks = std::make_shared<platform::PipeConnection>(std::move(*callback_pipe));
    std::optional<ModuleKey> module = SplitModuleKey(*key);
    if (!module) return kHostExitNoPipes;

    PublishCallbackPipe(callbacks);
    try {
      Serve(*request_pipe, *module);
    } catch (...) {
      // Out of memory for a request: serving ends as after a failed read.
    }
    // Plug-in threads may still post: their writes now fail instead of touching a closed pipe.
    PublishCallbackPipe(nullptr);
    callbacks->Shutdown();
  } catch (...) {
    return kHostExitNoPipes;
  }
  return kHostExitNormal;
}

extern "C" int PostCallback(std::uintptr_t connection_id, const char * /*reserved*/,
                            const char *callback_name, const char *reply) noexcept {
  if (callback_name == nullptr || connection_id == 0 ||
      connection_id > std::numeric_limits<std::uint32_t>::max()) {
    return 0;
  }
  try {
    std::shared_ptr<platform::PipeConnection> pipe = CurrentCallbackPipe();
    if (!pipe) return 0;
    const std::string text =
        BuildCallbackMessage(callback_name, reply != nullptr ? reply : std::string_view());
    const auto id = EncodeConnectionId(static_cast<std::uint32_t>(connection_id));
    (void)pipe->WriteFrame(ConnectionIdBytes(id), text);
  } catch (...) {
    // Not reported: the caller gets 0 whatever happened.
  }
  return 0;
}

}  // namespace lattix
