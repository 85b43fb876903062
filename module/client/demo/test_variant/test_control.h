// Shared state between the scripted test variant of the application library and the tests that
// drive it through the plug-in. It lives in its own shared library, so it outlives every copy of
// the variant that the plug-in loads and unloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_library_contract.h"

namespace lattix::dex::testing {

struct StartCall {
  std::string text1;
  std::string text2;
  std::string plugin_path;
  std::string library_path;
  std::uint32_t mode = 0;
};

// Back to: start code 0, nothing recorded.
void ResetControl();

// What SetAppMode returns.
void SetStartCode(int code);
int StartCode();
void RecordStart(StartCall call);
std::optional<StartCall> LastStart();

// AppFunc calls and the result function each one received.
void RecordAppFunc(AppResultFn on_result);
int AppFuncCalls();
AppResultFn LastResultFunction();

// Copies of the variant currently loaded (its load and unload adjust this).
void NoteLoaded(int delta);
int LoadedCopies();

}  // namespace lattix::dex::testing
