// A test variant of the application library whose answers the test scripts. SetAppMode returns
// the start code set through the test control. AppFunc, for "fname" "script", reads its first
// argument {"code": N, "text": "...", "result_during_call": "..."}: it returns code N (0 when
// absent) and hands out the text when there is one; with "result_during_call" it first delivers
// that result for the request's tab from a thread of its own, joined before it returns. Any other
// fname returns 0 and no text. Built a second time without zwDexDebugLog.
#include <cstdint>
#include <string>
#include <thread>

#include "../app_request.h"
#include "../app_text.h"
#include "app_library_contract.h"
#include "test_control.h"

#ifdef _WIN32
#define AMDEX_EXPORT extern "C"  // the library's .def file lists the exports
#else
#define AMDEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace lattix::dex::app {
namespace {

// Tells the test control when this copy is loaded and unloaded.
struct LoadTracker {
  LoadTracker() { testing::NoteLoaded(+1); }
  ~LoadTracker() { testing::NoteLoaded(-1); }
} g_tracker;

int RunScript(const AppRequest &request, AppResultFn on_result, char **out_text) {
  const json_value &script = request.Arg(0);
  const int code = static_cast<int>(IntegerValue(MemberOf(script, "code")).value_or(0));
  if (auto result = StringValue(MemberOf(script, "result_during_call"));
      result && on_result != nullptr) {
    std::string tab = request.tab_id();
    std::string text(*result);
    std::thread deliver([&] { on_result(tab.c_str(), text.c_str()); });
    deliver.join();
  }
  if (auto text = StringValue(MemberOf(script, "text"))) *out_text = HandOut(*text);
  return code;
}

}  // namespace
}  // namespace lattix::dex::app

AMDEX_EXPORT int SetAppMode(const char *text1, const char *text2, const char *plugin_path,
                            const char *library_path, uint32_t mode) {
  using namespace lattix::dex;
  auto text = [](const char *value) { return std::string(value != nullptr ? value : "(null)"); };
  testing::RecordStart({text(text1), text(text2), text(plugin_path), text(library_path), mode});
  return testing::StartCode();
}

AMDEX_EXPORT int AppFunc(const char *request_text, AppResultFn on_result, char **out_text,
                         int32_t *out_value) {
  using namespace lattix::dex;
  testing::RecordAppFunc(on_result);
  *out_value = -1;  // the plug-in must not care
  std::optional<app::AppRequest> request = app::AppRequest::Parse(request_text);
  if (!request) return 2;
  if (request->fname() != "script") return 0;
  return app::RunScript(*request, on_result, out_text);
}

AMDEX_EXPORT void MemFree(void *text) { lattix::dex::app::TakeBack(text); }

#ifndef AMDEX_APP_WITHOUT_DEBUG_LOG
AMDEX_EXPORT void zwDexDebugLog(const char * /*text*/) {}
#endif
