// Administrator rights of the running program, and starting a program with them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace lattix::platform {

// True when the process runs with administrator rights (Windows: the token is a member of the
// built-in Administrators group; POSIX: the effective user is root).
bool IsAdministrator();

// Whether an elevated copy runs as the user who asked for it. Windows: yes, with the user's own
// profile and environment, so a program may do all of its job there. POSIX: no, it runs as root
// with pkexec's clean environment; the user's part of a job must be done before asking, as that
// user, and the copy must not trust anything the user can write.
bool ElevatedCopyKeepsTheUser();

// True when this process holds rights that an elevation launcher lent it on behalf of another
// user (POSIX: root started through pkexec, or a set-id start). Settings in its environment then
// came from that user, and a program must not take file or program locations from them.
// Windows: false; elevation keeps the user.
bool RunsOnBehalfOfAnotherUser();

// How an elevated start is asked for on Windows: the "runas" verb, or "open" on systems that
// elevate through the program's manifest alone.
enum class ElevationVerb { kRunAs, kOpen };

// POSIX: the command line that starts program as root with the arguments: "pkexec program
// arguments...". pkexec checks the program against its polkit action, names it in the password
// question and gives it a clean environment; nothing of the caller's environment is added.
// Nothing when program is not an absolute path (pkexec refuses those). Windows: always nothing;
// the shell's "runas" verb elevates.
std::optional<std::vector<std::string>> ElevatedCommand(const std::string &program,
                                                        const std::vector<std::string> &arguments);

// Starts the program file with administrator rights and no arguments, without waiting for it.
// POSIX: through pkexec, for either verb (there is no manifest that would elevate an ordinary
// start). A failure when it could not be started, for instance without pkexec. Windows:
// ShellExecuteEx with the verb; a failure also when the user declines the consent prompt.
Expected<void> StartElevated(const std::string &program_path, ElevationVerb verb);

// Runs the program file with administrator rights and the arguments, and waits for it: its
// exit code; a failure when it could not be started or did not end by itself. POSIX: as
// StartElevated; pkexec answers 126 or 127 itself when the user is not allowed or dismisses it.
Expected<int> RunElevated(const std::string &program_path,
                          const std::vector<std::string> &arguments);

}  // namespace lattix::platform
