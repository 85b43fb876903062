#include "platform/dynamic_library.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

// The altered search path looks for dependencies beside the library only when the library is
// named by a full path with backslashes; a relative name would make it undefined.
std::wstring FullPath(const std::string &path) {
  std::wstring wide = win32::Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return wide;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

// No "cannot find a DLL" box from the system while loading: the caller reports the failure.
class QuietErrors {
 public:
  QuietErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietErrors() { ::SetThreadErrorMode(previous_, nullptr); }
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary &DynamicLibrary::operator=(DynamicLibrary &&other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Expected<DynamicLibrary> DynamicLibrary::Load(const std::string &path) {
  if (path.empty()) return Error{ERROR_INVALID_NAME, "empty path"};
  HMODULE module = nullptr;
  {
    QuietErrors quiet;
    module = ::LoadLibraryExW(FullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (module == nullptr) return win32::LastSystemError("cannot load " + path);
  return DynamicLibrary(reinterpret_cast<void *>(module));
}

void *DynamicLibrary::Symbol(const char *name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Unload() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

}  // namespace lattix::platform
