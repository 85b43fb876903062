// lattix-reg's commands, runnable in-process: parse the arguments, run one command against the
// registry store, report on the given streams and return the exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace lattix {

inline constexpr int kRegExitOk = 0;
inline constexpr int kRegExitNotFound = 1;     // the key, value or file named does not exist
inline constexpr int kRegExitUsage = 2;        // bad arguments; nothing was changed
inline constexpr int kRegExitFailed = 3;       // the store or a file could not be read or written
inline constexpr int kRegExitNotVerified = 4;  // verify: a module entry fails its check

int RunRegCommand(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                  std::ostream &err);

}  // namespace lattix
