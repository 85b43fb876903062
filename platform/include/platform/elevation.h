// Administrator rights of the running program, and starting a program with them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::platform {

// True when the process runs with administrator rights (Windows: the token is a member of the
// built-in Administrators group; POSIX: the effective user is root).
bool IsAdministrator();

// How an elevated start is asked for on Windows: the "runas" verb, or "open" on systems that
// elevate through the program's manifest alone.
enum class ElevationVerb { kRunAs, kOpen };

// POSIX: the settings of the invoking user that an elevated copy keeps, so that it shows its
// boxes on the user's display, in the user's language, and works on the user's own store and
// autostart rather than root's: DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, LANG,
// LANGUAGE, LC_*, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, USER, LOGNAME and every LATTIX_*.
// Windows: none; an elevated copy starts with the user's own environment.
bool IsCarriedSetting(std::string_view name);

// POSIX: the command line that starts program elevated with the arguments:
//   pkexec /usr/bin/env NAME=VALUE... program arguments...
// pkexec hands the program a clean environment; env puts back the carried settings found in
// environment ("NAME=VALUE" entries), and no other. HOME is added from the user database when
// the environment has none. Nothing when program is not an absolute path or holds "=" (env
// would take it for a setting). Windows: always nothing; the shell's "runas" verb elevates.
std::optional<std::vector<std::string>> ElevatedCommand(
    const std::string &program, const std::vector<std::string> &arguments,
    const std::vector<std::string> &environment);

// POSIX: a run that sudo elevated has root's HOME; this gives it the home of the user who ran
// sudo (SUDO_UID) instead, unless HOME was set to another folder on purpose, so that the run
// works on that user's own store. Changes the environment: call before starting threads.
// Windows: does nothing; elevation keeps the user and the user's profile.
void UseInvokingUsersHome();

// Starts the program file with administrator rights and no arguments, without waiting for it.
// POSIX: through pkexec, for either verb (there is no manifest that would elevate an ordinary
// start), with the carried settings of the running process. False when it could not be
// started, for instance without pkexec. Windows: ShellExecuteEx with the verb; false also when
// the user declines the consent prompt.
bool StartElevated(const std::string &program_path, ElevationVerb verb);

// Runs the program file with administrator rights and the arguments, and waits for it: its
// exit code, or nothing when it could not be started or did not end by itself. POSIX: as
// StartElevated; pkexec answers 126 or 127 itself when the user is not allowed or dismisses it.
std::optional<int> RunElevated(const std::string &program_path,
                               const std::vector<std::string> &arguments);

}  // namespace lattix::platform
