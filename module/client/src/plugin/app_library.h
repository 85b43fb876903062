// The product's application library (AMdexApp) as the plug-in uses it: loaded by path, its four
// exports resolved by name, unloaded as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_library_contract.h"
#include "platform/dynamic_library.h"

namespace lattix::dex {

class AppLibrary {
 public:
  // Frees a library already held, then loads path and resolves SetAppMode, AppFunc, MemFree and
  // zwDexDebugLog in that order. Returns 0, or the init state of the failure (load error, missing
  // export); on failure nothing stays loaded.
  std::int32_t Load(const std::string &path);
  // Forgets the entry points, then frees the library. The library's own threads end before this
  // returns, so nothing the caller holds may be needed by them.
  void Unload();
  bool IsLoaded() const { return library_.IsLoaded(); }

  std::int32_t SetAppMode(const std::string &plugin_path, const std::string &library_path,
                          std::uint32_t mode) const;

  struct CallOutcome {
    std::int32_t code = 0;
    std::optional<std::string> text;  // copied, the library's block already given back
  };
  CallOutcome AppFunc(const char *request, AppResultFn on_result) const;

 private:
  platform::DynamicLibrary library_;
  SetAppModeFn set_app_mode_ = nullptr;
  AppFuncFn app_func_ = nullptr;
  MemFreeFn mem_free_ = nullptr;
  DexDebugLogFn debug_log_ = nullptr;  // must exist; never called
};

}  // namespace lattix::dex
