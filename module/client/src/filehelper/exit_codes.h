// The helper answers its caller only through these exit codes.
#pragma once

namespace lattix::dex {

enum ExitCode : int {
  kDone = 0,
  // No usable parameter set, a file name that is not a plain name, or an empty folder where
  // the operation needs one (it would name the root).
  kNoParameters = 2,
  kNoFileList = 3,          // savefile without "fi"
  kSaveCancelled = 4,       // the Save dialog was cancelled (or could not be shown)
  kSaveWriteFailed = 5,     // writing the chosen file failed (or its source is no regular file)
  kTargetFolderFailed = 6,  // the target folder could not be created
  kCopyFailed = 7,          // a copy into the target folder failed; what the helper owns of
                            // the batch was removed (a source that is no regular file fails
                            // its copy)
  kOpenCancelled = 8,       // the Open dialog was cancelled (or could not be shown)
};

}  // namespace lattix::dex
