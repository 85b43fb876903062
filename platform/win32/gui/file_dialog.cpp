#include "platform/file_dialog.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>

#include "wide_text.h"

namespace lattix::platform {
namespace {

// Room for the longest path Windows takes.
constexpr DWORD kPathRoom = 32768;

// The shell behind the dialog wants COM on the calling thread; a thread that has it already in
// another apartment keeps it.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialized_) ::CoUninitialize();
  }
  ComApartment(const ComApartment &) = delete;
  ComApartment &operator=(const ComApartment &) = delete;

 private:
  bool initialized_;
};

// "name\0patterns\0" for each filter, then a second NUL (the string's own).
std::wstring FilterList(const std::vector<FileFilter> &filters) {
  std::wstring list;
  for (const FileFilter &filter : filters) {
    list += win32::Widen(filter.name);
    list.push_back(L'\0');
    list += win32::Widen(filter.patterns);
    list.push_back(L'\0');
  }
  return list;
}

// Brings the dialog in front once it is on screen: it has no owner to come up with.
UINT_PTR CALLBACK RaiseDialog(HWND child, UINT message, WPARAM /*unused*/, LPARAM details) {
  if (message == WM_NOTIFY &&
      reinterpret_cast<const OFNOTIFYW *>(details)->hdr.code == CDN_INITDONE) {
    HWND dialog = ::GetParent(child);
    ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(dialog);
  }
  return 0;
}

std::optional<std::string> RunDialog(const FileDialogOptions &options, bool save) {
  ComApartment apartment;
  const std::wstring filters = FilterList(options.filters);
  const std::wstring extension = win32::Widen(options.default_extension);
  std::wstring file(kPathRoom, L'\0');
  if (save) {
    const std::wstring name = win32::Widen(options.initial_name);
    file.replace(0, std::min(name.size(), file.size() - 1), name);
  }

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrDefExt = save && !extension.empty() ? extension.c_str() : nullptr;
  request.lpfnHook = RaiseDialog;
  request.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_NOCHANGEDIR |
                  OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (save && options.confirm_overwrite) request.Flags |= OFN_OVERWRITEPROMPT;
  if (!save) request.Flags |= OFN_FILEMUSTEXIST;

  // Cancelled, or the dialog could not be shown.
  if (!(save ? ::GetSaveFileNameW(&request) : ::GetOpenFileNameW(&request))) return std::nullopt;
  if (const std::size_t end = file.find(L'\0'); end != std::wstring::npos) file.resize(end);
  return win32::Narrow(file);
}

}  // namespace

std::optional<std::string> ShowSaveDialog(const FileDialogOptions &options) {
  return RunDialog(options, true);
}

std::optional<std::string> ShowOpenDialog(const FileDialogOptions &options) {
  return RunDialog(options, false);
}

}  // namespace lattix::platform
