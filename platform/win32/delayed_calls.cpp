#include "platform/delayed_calls.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "system_error.h"

namespace lattix::platform {

namespace {

// True while the process ends: its other threads are gone already, a callback they were running
// never returns, and nothing needs freeing.
bool ProcessIsEnding() {
  using Query = BOOLEAN(NTAPI *)();
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return query != nullptr && query() != FALSE;
}

// Waits until the timer's callback has returned (dropping it if it has not started) and frees it.
void CloseTimer(PTP_TIMER timer, bool cancel) {
  if (cancel) SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, cancel ? TRUE : FALSE);
  CloseThreadpoolTimer(timer);
}

}  // namespace

// One pool timer per call. A callback never frees its own timer: until the owner has waited for
// it, its code may still be running, and the library must not unload under it.
struct DelayedCalls::State {
  struct Entry {
    State *state = nullptr;
    std::function<void()> call;
    PTP_TIMER timer = nullptr;
    bool done = false;  // its call has run
  };

  explicit State(std::size_t max) : max_pending(max) {}

  const std::size_t max_pending;
  std::mutex mutex;
  bool stopping = false;
  std::size_t waiting = 0;
  std::map<Entry *, std::unique_ptr<Entry>> entries;

  static void CALLBACK Fire(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    Entry &entry = *static_cast<Entry *>(context);
    State &state = *entry.state;
    {
      std::lock_guard lock(state.mutex);
      if (state.stopping) return;
      --state.waiting;
    }
    entry.call();
    std::lock_guard lock(state.mutex);
    entry.done = true;
  }

  // Frees the timers whose calls have run; their callbacks are returning or have returned.
  void ReapDone() {
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second->done) {
        CloseTimer(it->second->timer, false);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
};

DelayedCalls::DelayedCalls(std::size_t max_pending)
    : state_(std::make_unique<State>(max_pending)) {}

DelayedCalls::~DelayedCalls() {
  std::map<State::Entry *, std::unique_ptr<State::Entry>> entries;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    entries = std::move(state_->entries);
  }
  if (ProcessIsEnding()) {
    // The entries stay: a callback cut off by the exit may still point at them.
    for (auto &[raw, entry] : entries) entry.release();
    return;
  }
  // Waiting for pool callbacks is safe while the loader lock is held: pool threads outlive them.
  for (auto &[raw, entry] : entries) CloseTimer(entry->timer, true);
}

Expected<void> DelayedCalls::Post(std::chrono::milliseconds delay, std::function<void()> call) {
  State &state = *state_;
  std::lock_guard lock(state.mutex);
  state.ReapDone();
  if (state.stopping) return Error{ERROR_OPERATION_ABORTED, "the delayed calls are going away"};
  if (state.waiting >= state.max_pending) {
    return Error{ERROR_BUSY, "too many delayed calls wait already", ErrorKind::kBusy};
  }
  auto entry = std::make_unique<State::Entry>();
  entry->state = &state;
  entry->call = std::move(call);
  entry->timer = CreateThreadpoolTimer(&State::Fire, entry.get(), nullptr);
  if (entry->timer == nullptr) return win32::LastSystemError("no timer for a delayed call");
  // A negative due time is relative, in 100 ns units.
  const LONGLONG due = -static_cast<LONGLONG>(delay.count()) * 10000;
  FILETIME due_time;
  due_time.dwLowDateTime = static_cast<DWORD>(due & 0xFFFFFFFF);
  due_time.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(due) >> 32);
  State::Entry *raw = entry.get();
  state.entries.emplace(raw, std::move(entry));
  ++state.waiting;
  SetThreadpoolTimer(raw->timer, &due_time, 0, 0);
  return {};
}

}  // namespace lattix::platform
