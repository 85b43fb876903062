#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/environment.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

struct TaskMemFreer {
  void operator()(wchar_t *path) const { ::CoTaskMemFree(path); }
};

// The folder as it is, without creating it.
Expected<std::string> KnownFolder(REFKNOWNFOLDERID id, const char *what) {
  wchar_t *raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFreer> path(raw);  // freed on failure too
  if (FAILED(result) || !path) {
    return win32::SystemError(std::string("no ") + what + " folder",
                              static_cast<unsigned long>(result), ErrorKind::kNotFound);
  }
  return win32::Narrow(path.get());
}

}  // namespace

// Tests point this at a folder of their own, as on POSIX.
Expected<std::string> ProgramFilesDir() {
  if (std::optional<std::string> dir = LocationSetting("LATTIX_PROGRAM_FILES")) return *dir;
  return KnownFolder(FOLDERID_ProgramFiles, "program files");
}

Expected<std::string> LocalLowDir() { return KnownFolder(FOLDERID_LocalAppDataLow, "LocalLow"); }

Expected<std::string> HomeDir() { return KnownFolder(FOLDERID_Profile, "profile"); }

}  // namespace lattix::platform
