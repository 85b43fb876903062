// The exports of the stand-in application library AMdexApp. Nothing throws out of them.
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "app_library_contract.h"
#include "app_request.h"
#include "app_text.h"
#include "demo_operations.h"
#include "platform/file_system_path.h"

#ifdef _WIN32
#define AMDEX_EXPORT extern "C"  // the library's .def file lists the exports
#else
#define AMDEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace lattix::dex::app {
namespace {

// Goes with the library's unload, dropping the results still pending.
platform::DelayedCalls g_later(kMaxPendingResults);

bool IsFile(const char *path) {
  if (path == nullptr) return false;
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  return native && std::filesystem::is_regular_file(*native, error);
}

}  // namespace
}  // namespace lattix::dex::app

// Stands in for the product's start checks: a file that is not where the plug-in says counts as
// failing its signature check.
AMDEX_EXPORT int SetAppMode(const char * /*text1*/, const char * /*text2*/, const char *plugin_path,
                            const char *library_path, uint32_t /*mode*/) {
  using namespace lattix::dex::app;
  try {
    if (!IsFile(plugin_path)) return AMDEX_APP_BAD_PLUGIN_SIGNATURE;
    if (!IsFile(library_path)) return AMDEX_APP_BAD_LIBRARY_SIGNATURE;
    return 0;
  } catch (...) {
    return AMDEX_APP_BAD_LIBRARY_SIGNATURE;
  }
}

AMDEX_EXPORT int AppFunc(const char *request_text, AppResultFn on_result, char **out_text,
                         int32_t *out_value) {
  using namespace lattix::dex::app;
  try {
    std::optional<AppRequest> request = AppRequest::Parse(request_text);
    if (!request) return kBadArguments;
    Outcome outcome = RunOperation(*request, on_result, g_later);
    if (outcome.text && out_text != nullptr) {
      *out_text = HandOut(*outcome.text);
      if (*out_text == nullptr) return kInternalFailure;
      if (out_value != nullptr) *out_value = static_cast<int32_t>(outcome.text->size());
    }
    return outcome.code;
  } catch (...) {
    return kInternalFailure;
  }
}

AMDEX_EXPORT void MemFree(void *text) { lattix::dex::app::TakeBack(text); }

AMDEX_EXPORT void zwDexDebugLog(const char * /*text*/) {}
