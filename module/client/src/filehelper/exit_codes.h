// The helper answers its caller only through these exit codes.
#pragma once

namespace lattix::dex {

enum ExitCode : int {
  kDone = 0,
  kNoParameters = 2,        // no usable parameter set, or a file name that is not a plain name
  kNoFileList = 3,          // savefile without "fi"
  kSaveCancelled = 4,       // the Save dialog was cancelled (or could not be shown)
  kSaveWriteFailed = 5,     // writing the file chosen in the Save dialog failed
  kTargetFolderFailed = 6,  // the target folder could not be created
  kCopyFailed = 7,          // a copy into the target folder failed; the batch was removed
  kOpenCancelled = 8,       // the Open dialog was cancelled (or could not be shown)
};

}  // namespace lattix::dex
