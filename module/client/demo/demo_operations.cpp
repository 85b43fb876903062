/*
 * Picks an operation by the request's function name and turns its arguments into a code and, on
 * success, a text. Arguments are checked before any work is done, and a failure carries no text.
 * The asynchronous operation answers at once with a number and leaves the real result to the
 * delayed calls.
 */
#include "demo_operations.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "app_text.h"

namespace lattix::dex::app {
namespace {

Outcome Echo(const AppRequest &request) {
  std::optional<std::string_view> text = StringValue(request.Arg(0));
  if (!text) return {kBadArguments, std::nullopt};
  // Copied, because the view points into the request's tree.
  return {kDone, std::string(*text)};
}

Outcome Sha256(const AppRequest &request) {
  std::optional<std::string_view> text = StringValue(request.Arg(0));
  if (!text) return {kBadArguments, std::nullopt};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL reports success as 1 and sets length to 32 for SHA-256, which gives 64 hex digits.
  if (EVP_Digest(text->data(), text->size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {kInternalFailure, std::nullopt};
  }
  return {kDone, R"({"sha256":")" + HexOf(digest, length) + R"("})"};
}

Outcome RandomBytes(const AppRequest &request) {
  std::optional<std::int64_t> count = IntegerValue(request.Arg(0));
  // The range is checked before the casts, so a negative or huge count never becomes a buffer
  // size.
  if (!count || *count < 1 || *count > kMaxRandomBytes) return {kBadArguments, std::nullopt};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(*count));
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return {kInternalFailure, std::nullopt};
  }
  return {kDone, R"({"random":")" + HexOf(bytes.data(), bytes.size()) + R"("})"};
}

Outcome Async(const AppRequest &request, AppResultFn on_result, platform::DelayedCalls &later) {
  // Shared by calls from different threads, hence atomic. A number is used up even when the result
  // is then refused.
  static std::atomic<std::uint64_t> next_op{1};
  std::optional<std::string_view> text = StringValue(request.Arg(0));
  const json_value &delay_arg = request.Arg(1);
  // Only an absent delay means 1000 ms; one that is present but not an integer, such as "5" in
  // quotes or null, is a bad argument.
  std::optional<std::int64_t> delay_ms =
      delay_arg.type == json_none ? std::optional<std::int64_t>(1000) : IntegerValue(delay_arg);
  if (!text || !delay_ms || *delay_ms < 0 || *delay_ms > kMaxDelayMs) {
    return {kBadArguments, std::nullopt};
  }
  // Checked after the arguments, so a bad request without a result function gets kBadArguments.
  if (on_result == nullptr) return {kNoResultFunction, std::nullopt};
  const std::uint64_t op = next_op++;
  std::string result =
      R"({"fname":"async","op":)" + std::to_string(op) + R"(,"text":)" + JsonQuoted(*text) + "}";
  // The closure owns copies of the tab id and result, since the request may be gone when it runs.
  auto deliver = [on_result, tab_id = request.tab_id(), result = std::move(result)] {
    on_result(tab_id.c_str(), result.c_str());
  };
  if (!later.Post(std::chrono::milliseconds(*delay_ms), std::move(deliver))) {
    return {kTooManyPending, std::nullopt};
  }
  return {kDone, R"({"started":)" + std::to_string(op) + "}"};
}

}  // namespace

Outcome RunOperation(const AppRequest &request, AppResultFn on_result,
                     platform::DelayedCalls &later) {
  const std::string &fname = request.fname();
  if (fname == "echo") return Echo(request);
  if (fname == "sha256") return Sha256(request);
  if (fname == "random") return RandomBytes(request);
  if (fname == "async") return Async(request, on_result, later);
  return {kUnknownFunction, std::nullopt};
}

}  // namespace lattix::dex::app
