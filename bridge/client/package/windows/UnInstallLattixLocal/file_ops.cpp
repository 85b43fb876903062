/*
 * Deletes files by UTF-8 path and sorts each failure into access denied, which may pass, or final.
 * The retry loop takes its deleter and its pause as parameters; the one-argument form supplies the
 * real deletion and a real sleep.
 */
#include "file_ops.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/file_system_path.h"
#include "platform/own_program.h"

namespace lattix::local_uninstall {

DeleteOutcome DeleteOneFile(const std::string &utf8_path) {
  const std::optional<std::filesystem::path> path = platform::FileSystemPath(utf8_path);
  if (!path) return DeleteOutcome::kFailed;
  std::error_code error;
  // The status is that of a link itself, so a link to a folder is removed as a file and its target
  // stays.
  std::filesystem::file_status status = std::filesystem::symlink_status(*path, error);
  if (error || std::filesystem::is_directory(status)) return DeleteOutcome::kFailed;
  if (std::filesystem::remove(*path, error)) return DeleteOutcome::kDeleted;
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return DeleteOutcome::kAccessDenied;
  }
  // A missing file ends here too: remove then returns false without setting an error.
  return DeleteOutcome::kFailed;
}

bool DeleteFileWithRetry(const std::string &path, const FileDeleter &deleter, const Pause &pause) {
  for (int attempt = 1; attempt <= kFileDeleteAttempts; ++attempt) {
    DeleteOutcome outcome = deleter(path);
    if (outcome == DeleteOutcome::kDeleted) return true;
    if (outcome != DeleteOutcome::kAccessDenied) return false;
    // No pause follows the last attempt: 10 attempts have 9 pauses of 200 ms, 1.8 seconds at most.
    if (attempt < kFileDeleteAttempts) pause(kFileDeletePause);
  }
  return false;
}

bool DeleteFileWithRetry(const std::string &path) {
  return DeleteFileWithRetry(path, DeleteOneFile, [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  });
}

void ScheduleSelfDelete() { platform::DeleteOwnProgramFile(); }

}  // namespace lattix::local_uninstall
