/*
 * Works out the path of the work folder from a base that depends on the Windows generation, and
 * creates it on request. An empty path stands for an unknown base, and creation then does nothing.
 */
#include "work_folder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "install_support/paths.h"
#include "platform/environment.h"
#include "platform/file_system_path.h"
#include "platform/known_folders.h"
#include "platform/windows_generation.h"

namespace lattix::dex {

std::string WorkFolderPath() {
  std::string base;
  if (platform::WindowsGeneration() >= 6) {
    base = platform::LocalLowDir().value_or("");
  } else {
    base = platform::EnvironmentValue("temp").value_or("");
  }
  // An unknown base must not turn into a folder at the root.
  if (base.empty()) return {};
  if (base.back() == platform::kPathSeparator) base.pop_back();
  return install_support::JoinPath(base, "dex_tmp");
}

void EnsureWorkFolder() {
  const std::string folder = WorkFolderPath();
  if (folder.empty()) return;
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(folder);
  if (!native) return;
  std::error_code ignored;
  // Makes only the last part, so a missing base folder is not created; the error_code overload
  // reports failure without throwing.
  std::filesystem::create_directory(*native, ignored);
}

}  // namespace lattix::dex
