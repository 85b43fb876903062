// The functions the stand-in library offers to pages, by "fname":
//   echo    [text]              the text itself
//   sha256  [text]              {"sha256":"<hex digest of the text's bytes>"}
//   random  [count]             {"random":"<hex of count random bytes>"}, 1 <= count <= 1024
//   async   [text, delay ms]    {"started":<n>} now; later, through the result function, from
//                               the library's thread: {"fname":"async","op":<n>,"text":<text>}
// Codes: 0 done; 1 unknown function; 2 bad arguments; 3 no result function yet (register a
// callback first); 4 too many results pending; 5 internal failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app_library_contract.h"
#include "app_request.h"
#include "platform/delayed_calls.h"

namespace lattix::dex::app {

inline constexpr std::int32_t kDone = 0;
inline constexpr std::int32_t kUnknownFunction = 1;
inline constexpr std::int32_t kBadArguments = 2;
inline constexpr std::int32_t kNoResultFunction = 3;
inline constexpr std::int32_t kTooManyPending = 4;
inline constexpr std::int32_t kInternalFailure = 5;

inline constexpr std::int64_t kMaxRandomBytes = 1024;
inline constexpr std::int64_t kMaxDelayMs = 10000;
// Results waiting at once; more are refused, so a page cannot pile up work without bound.
inline constexpr std::size_t kMaxPendingResults = 64;

struct Outcome {
  std::int32_t code = kDone;
  std::optional<std::string> text;
};

// later runs the async results; it belongs to the library and drops what is pending at unload.
Outcome RunOperation(const AppRequest &request, AppResultFn on_result,
                     platform::DelayedCalls &later);

}  // namespace lattix::dex::app
