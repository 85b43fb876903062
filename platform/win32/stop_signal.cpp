#include "platform/stop_signal.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>

#include "owned_handle.h"
#include "system_error.h"

namespace lattix::platform {

namespace {

// The hidden window's class name and title: other programs (the uninstaller) find the running
// service by them and send it a close request.
constexpr wchar_t kWindowName[] = L"LattixService";
constexpr UINT kEndWatching = WM_APP + 1;
// How long the system's last call (session end, console closing) may hold the process so the
// stop sequence can finish; the system ends the process once that call returns.
constexpr DWORD kFinishLimitMs = 10000;

// What the stop requests and Wait share while a StopSignal exists.
struct StopRequests {
  win32::OwnedHandle requested{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win32::OwnedHandle finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  void Request() { SetEvent(requested.get()); }
  // For the calls after which the system ends the process: the stop sequence gets its time.
  void RequestAndHold() {
    Request();
    WaitForSingleObject(finished.get(), kFinishLimitMs);
  }
};

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto *requests = reinterpret_cast<StopRequests *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CLOSE:  // the close request; the window itself goes with the StopSignal
      if (requests != nullptr) requests->Request();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE && requests != nullptr) requests->RequestAndHold();
      return 0;
    case kEndWatching:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The hidden window and its message loop, on a thread of their own.
class SessionWindow {
 public:
  explicit SessionWindow(std::shared_ptr<StopRequests> requests) : requests_(std::move(requests)) {
    win32::OwnedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready) return;
    thread_ = std::thread([this, event = ready.get()] { Run(event); });
    WaitForSingleObject(ready.get(), INFINITE);
  }
  ~SessionWindow() {
    if (window_ != nullptr) PostMessageW(window_, kEndWatching, 0, 0);
    if (thread_.joinable()) thread_.join();
  }
  SessionWindow(const SessionWindow &) = delete;
  SessionWindow &operator=(const SessionWindow &) = delete;

  bool Created() const { return window_ != nullptr; }

 private:
  void Run(HANDLE ready) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowName;
    const ATOM atom = RegisterClassExW(&window_class);
    // A top-level window receives the session-end messages and can be found by name; where none
    // can be made (no desktop), a message-only window still takes close requests.
    HWND window = CreateWindowExW(0, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, requests_.get());
    if (window == nullptr) {
      window = CreateWindowExW(0, kWindowName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                               requests_.get());
    }
    window_ = window;
    SetEvent(ready);
    if (window != nullptr) {
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    if (atom != 0) UnregisterClassW(kWindowName, instance);
  }

  std::shared_ptr<StopRequests> requests_;
  HWND window_ = nullptr;  // written before ready is set, read after
  std::thread thread_;
};

// The one watcher of the process: the window, and the requests that the console handler (which
// takes no context) reaches through g_watcher while the StopSignal exists.
struct Watcher {
  explicit Watcher(std::shared_ptr<StopRequests> shared) : requests(std::move(shared)), window(requests) {}
  std::shared_ptr<StopRequests> requests;
  SessionWindow window;
};

std::mutex g_watcher_mutex;
std::unique_ptr<Watcher> g_watcher;

std::shared_ptr<StopRequests> CurrentRequests() {
  std::lock_guard lock(g_watcher_mutex);
  return g_watcher ? g_watcher->requests : nullptr;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  const std::shared_ptr<StopRequests> requests = CurrentRequests();
  if (!requests) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requests->Request();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      requests->RequestAndHold();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Expected<StopSignal> StopSignal::Install() {
  auto requests = std::make_shared<StopRequests>();
  if (!requests->requested || !requests->finished) {
    return win32::LastSystemError("cannot make the stop signal's events");
  }
  std::lock_guard lock(g_watcher_mutex);
  if (g_watcher) return Error{ERROR_BUSY, "the stop requests are taken already", ErrorKind::kBusy};
  auto watcher = std::make_unique<Watcher>(std::move(requests));
  const bool window = watcher->window.Created();
  g_watcher = std::move(watcher);
  const bool console = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
  if (!console && !window) {
    g_watcher.reset();
    return Error{ERROR_INVALID_WINDOW_HANDLE,
                 "neither a window nor a console handler takes the stop requests"};
  }
  StopSignal installed;
  installed.installed_ = true;
  return installed;
}

StopSignal::StopSignal(StopSignal &&other) noexcept
    : installed_(std::exchange(other.installed_, false)) {}

StopSignal::~StopSignal() {
  if (!installed_) return;
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::unique_ptr<Watcher> watcher;
  {
    std::lock_guard lock(g_watcher_mutex);
    watcher = std::move(g_watcher);
  }
  // A session end or console close waiting for us may let the system end the process now.
  SetEvent(watcher->requests->finished.get());
}

void StopSignal::Wait() {
  if (!installed_) return;
  const std::shared_ptr<StopRequests> requests = CurrentRequests();
  if (requests) WaitForSingleObject(requests->requested.get(), INFINITE);
}

}  // namespace lattix::platform
