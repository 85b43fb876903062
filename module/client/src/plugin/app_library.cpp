/*
 * Keeps a loaded library and the function pointers taken from it in step: Load fills them
 * together, Unload clears them together. The two call wrappers use their pointers unchecked, so
 * they need a Load that returned kStateReady and no Unload since.
 */
#include "app_library.h"

#include "init_state.h"

namespace lattix::dex {

std::int32_t AppLibrary::Load(const std::string &path) {
  Unload();
  platform::Expected<platform::DynamicLibrary> loaded = platform::DynamicLibrary::Load(path);
  if (!loaded) return kStateLibraryLoadError;
  library_ = std::move(*loaded);
  set_app_mode_ = library_.Function<SetAppModeFn>("SetAppMode");
  // Each lookup depends on the one before, and Unload has nulled all four pointers, so a null
  // debug_log_ at the end reveals a gap anywhere in the chain.
  if (set_app_mode_ != nullptr) app_func_ = library_.Function<AppFuncFn>("AppFunc");
  if (app_func_ != nullptr) mem_free_ = library_.Function<MemFreeFn>("MemFree");
  if (mem_free_ != nullptr) debug_log_ = library_.Function<DexDebugLogFn>("zwDexDebugLog");
  if (debug_log_ == nullptr) {
    Unload();
    return kStateExportMissing;
  }
  return kStateReady;
}

void AppLibrary::Unload() {
  set_app_mode_ = nullptr;
  app_func_ = nullptr;
  mem_free_ = nullptr;
  debug_log_ = nullptr;
  library_.Unload();
}

std::int32_t AppLibrary::SetAppMode(const std::string &plugin_path, const std::string &library_path,
                                    std::uint32_t mode) const {
  return set_app_mode_("", "", plugin_path.c_str(), library_path.c_str(), mode);
}

AppLibrary::CallOutcome AppLibrary::AppFunc(const char *request, AppResultFn on_result) const {
  CallOutcome outcome;
  char *text = nullptr;
  std::int32_t value = 0;  // required by the export; the plug-in has no use for it
  outcome.code = app_func_(request, on_result, &text, &value);
  if (text != nullptr) {
    // Copied first, because the block is gone after mem_free_.
    outcome.text.emplace(text);
    mem_free_(text);
  }
  return outcome;
}

}  // namespace lattix::dex
