/*
 * Keeps one record, behind one mutex, of what the scripted library should answer and how it was
 * called. Tests set the start code and read the record back, while the library's entry points fill
 * it in. Accessors hold the lock for their whole body and return by value, so callers get no
 * reference into the record.
 */
#include "test_control.h"

#include <mutex>
#include <utility>

namespace lattix::dex::testing {
namespace {

struct ControlState {
  std::mutex mutex;
  int start_code = 0;
  std::optional<StartCall> last_start;
  int app_func_calls = 0;
  AppResultFn last_result_function = nullptr;
  int loaded_copies = 0;
};

// Built on first use, so a library copy that reports itself while it is being loaded finds the
// mutex ready.
ControlState &State() {
  static ControlState state;
  return state;
}

}  // namespace

// loaded_copies is left as it is: a copy still loaded subtracts one when it unloads, so zeroing it
// here would end at -1.
void ResetControl() {
  ControlState &state = State();
  std::lock_guard lock(state.mutex);
  state.start_code = 0;
  state.last_start.reset();
  state.app_func_calls = 0;
  state.last_result_function = nullptr;
}

void SetStartCode(int code) {
  std::lock_guard lock(State().mutex);
  State().start_code = code;
}

int StartCode() {
  std::lock_guard lock(State().mutex);
  return State().start_code;
}

void RecordStart(StartCall call) {
  std::lock_guard lock(State().mutex);
  State().last_start = std::move(call);
}

std::optional<StartCall> LastStart() {
  std::lock_guard lock(State().mutex);
  return State().last_start;
}

void RecordAppFunc(AppResultFn on_result) {
  std::lock_guard lock(State().mutex);
  ++State().app_func_calls;
  State().last_result_function = on_result;
}

int AppFuncCalls() {
  std::lock_guard lock(State().mutex);
  return State().app_func_calls;
}

AppResultFn LastResultFunction() {
  std::lock_guard lock(State().mutex);
  return State().last_result_function;
}

void NoteLoaded(int delta) {
  std::lock_guard lock(State().mutex);
  State().loaded_copies += delta;
}

int LoadedCopies() {
  std::lock_guard lock(State().mutex);
  return State().loaded_copies;
}

}  // namespace lattix::dex::testing
