#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/environment.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

struct TaskMemFreer {
  void operator()(wchar_t *path) const { ::CoTaskMemFree(path); }
};

// The folder as it is, without creating it; empty when the shell does not know it.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t *raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFreer> path(raw);  // freed on failure too
  return SUCCEEDED(result) && path ? win32::Narrow(path.get()) : std::string();
}

}  // namespace

// Tests point this at a folder of their own, as on POSIX.
std::string ProgramFilesDir() {
  if (std::optional<std::string> dir = LocationSetting("LATTIX_PROGRAM_FILES")) return *dir;
  return KnownFolder(FOLDERID_ProgramFiles);
}

std::string LocalLowDir() { return KnownFolder(FOLDERID_LocalAppDataLow); }

std::string HomeDir() { return KnownFolder(FOLDERID_Profile); }

}  // namespace lattix::platform
