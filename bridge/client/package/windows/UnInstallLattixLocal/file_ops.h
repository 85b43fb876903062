// Deleting the installed files and the uninstaller's own file.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lattix::local_uninstall {

inline constexpr int kFileDeleteAttempts = 10;
inline constexpr std::chrono::milliseconds kFileDeletePause{200};

enum class DeleteOutcome { kDeleted, kAccessDenied, kFailed };

// Deletes one file; a folder is never deleted (kFailed), a missing file is kFailed.
DeleteOutcome DeleteOneFile(const std::string &path);

using FileDeleter = std::function<DeleteOutcome(const std::string &)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

// Tries up to kFileDeleteAttempts times, kFileDeletePause apart, while the answer is "access
// denied"; any other failure gives the file up at once. True when the file was deleted.
bool DeleteFileWithRetry(const std::string &path, const FileDeleter &deleter, const Pause &pause);
bool DeleteFileWithRetry(const std::string &path);

// Has the uninstaller's own file deleted (POSIX: at once; a running program may be unlinked).
void ScheduleSelfDelete();

}  // namespace lattix::local_uninstall
