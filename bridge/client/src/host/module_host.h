// The module host role: the program started by the service with "-c/<module key>". It reads the
// request frames of its request pipe one at a time, answers each through the dispatcher on the
// same pipe, and lets plug-ins send callback messages on the callback pipe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lattix {

// The largest request frame a host reads: the largest message a page can send (the service's
// receive limit) and its connection id. Larger frames are skipped unread.
inline constexpr std::uint32_t kMaxRequestFrameBody = 3'145'728 + 4;

// Exit codes of RunModuleHost (-1 is the exit status 255 on POSIX).
inline constexpr int kHostExitNormal = 0;
inline constexpr int kHostExitBadArgument = 1;
inline constexpr int kHostExitNoPipes = -1;

// Connects to the key's two pipes (waiting up to 5 seconds while one is busy) and serves until
// the stop message, a failed or short read, or a failed write: then kHostExitNormal.
// kHostExitBadArgument for an argument over 260 characters or without a key; kHostExitNoPipes
// when a pipe cannot be opened or the key has no point.
int RunModuleHost(std::string_view argument);

// The host's callback service for plug-ins (HostContext.Callback). Writes the callback message
// for callback_name and reply (absent or empty: {}) as one frame with connection_id on the
// callback pipe. Nothing is written without a callback name, for the id 0, for a value that is
// no connection id (over 32 bits), or when no host is serving. Returns 0 in every case. Safe
// from any thread, also while the main thread is inside a plug-in call.
extern "C" int PostCallback(std::uintptr_t connection_id, const char *reserved,
                            const char *callback_name, const char *reply) noexcept;

}  // namespace lattix
