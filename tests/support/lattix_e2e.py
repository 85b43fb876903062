"""What every end-to-end test does, done one way: a temporary folder that always goes, an
environment that keeps the programs' files inside it, a run of a program whose exit code is
checked, a program started in a process group of its own and stopped by its process id, and a
wait with a time limit. Every failure is an AssertionError, as unittest's own.

A test finds this file by putting tests/support first on sys.path."""

import contextlib
import os
import re
import signal
import stat
import subprocess
import tempfile
import time
from pathlib import Path

RUN_TIMEOUT = 60  # seconds for one run of a program, unless its caller gives another
STOP_TIMEOUT = 20  # seconds for a started program to end once asked
GONE_TIMEOUT = 10  # seconds for a killed process group to be gone
LISTEN_TIMEOUT = 30  # seconds for a service to say where it listens
LISTENING = "Listening on 127.0.0.1:"  # the service's line once its port is open


def wait_until(predicate, timeout, what):
    """predicate's first true value, asked again and again for timeout seconds; fails naming
    what it waited for when none came."""
    deadline = time.monotonic() + timeout
    pause = 0.001  # short at first: most waits end soon, and a benchmark times some of them
    while True:
        value = predicate()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("gave up after %g s waiting for %s" % (timeout, what))
        time.sleep(min(pause, left))
        pause = min(pause * 2, 0.05)


# --- temporary folders -------------------------------------------------------------------------

@contextlib.contextmanager
def temporary_folder(prefix):
    """A new folder of this user's alone, removed with everything in it when the block ends,
    however it ends."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    try:
        yield folder
    finally:
        remove_tree(folder)


def remove_tree(top):
    """Removes top and everything below it. A link is removed, never followed; a mount point is
    never entered (a test may have bound system folders into its tree), so it stays, and what
    holds it. Whatever stays fails the test: a test leaves no file behind."""
    top = Path(top)
    if top.is_symlink():
        top.unlink()
        return
    if not top.exists():
        return
    left = []
    mounts = _mount_points()
    if str(top.resolve()) in mounts:
        left.append("%s (a mount point)" % top)
    else:
        _remove_folder(str(top.resolve()), mounts, left)
    if left:
        raise AssertionError("could not remove: " + ", ".join(left))


def _remove_folder(folder, mounts, left):
    """Empties and removes folder; adds to left what could not go."""
    if not os.access(folder, os.R_OK | os.W_OK | os.X_OK):
        with contextlib.suppress(OSError):
            os.chmod(folder, os.stat(folder).st_mode | stat.S_IRWXU)  # closed by the test
    stayed = len(left)
    try:
        entries = list(os.scandir(folder))
    except OSError as error:
        left.append("%s (%s)" % (folder, error.strerror))
        return
    for entry in entries:
        try:
            if not entry.is_dir(follow_symlinks=False):
                os.unlink(entry.path)
            elif entry.path in mounts:
                left.append("%s (a mount point)" % entry.path)
            else:
                _remove_folder(entry.path, mounts, left)
        except OSError as error:
            left.append("%s (%s)" % (entry.path, error.strerror))
    if len(left) == stayed:
        try:
            os.rmdir(folder)
        except OSError as error:
            left.append("%s (%s)" % (folder, error.strerror))


def _mount_points():
    """Every mount point this process sees, as the kernel lists them."""
    with open("/proc/self/mountinfo") as mountinfo:
        # The fifth field; blanks and the like come as octal escapes ("\040").
        return {re.sub(r"\\([0-7]{3})", lambda code: chr(int(code.group(1), 8)), line.split()[4])
                for line in mountinfo}


# --- the environment ---------------------------------------------------------------------------

def isolated_environment(root):
    """This process's environment with every place the bridge's programs, their tools and the
    browsers keep files moved below root (the folders are made):

      root/home        HOME; XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME in it as a
                       user has them (.config, .local/share, .cache)
      root/run         XDG_RUNTIME_DIR, with LATTIX_RUNTIME_DIR (pipes, the instance lock) in it
      root/registry    LATTIX_REGISTRY_DIR, the hive files
      root/programs    LATTIX_PROGRAM_FILES
      root/tmp         TMPDIR (Chromium leaves its singleton there)

    No session bus and no desktop service (portal, settings, accessibility) is reached, and
    the texts are in the C.UTF-8 locale."""
    root = Path(root)
    home = root / "home"
    places = {"HOME": home, "XDG_CONFIG_HOME": home / ".config",
              "XDG_DATA_HOME": home / ".local" / "share", "XDG_CACHE_HOME": home / ".cache",
              "XDG_RUNTIME_DIR": root / "run", "LATTIX_RUNTIME_DIR": root / "run" / "lattix",
              "LATTIX_REGISTRY_DIR": root / "registry", "LATTIX_PROGRAM_FILES": root / "programs",
              "TMPDIR": root / "tmp"}
    for folder in places.values():
        folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    env = {name: value for name, value in os.environ.items()
           if name not in ("DBUS_SESSION_BUS_ADDRESS", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
    env.update({name: str(folder) for name, folder in places.items()})
    env.update(LANG="C.UTF-8", GTK_USE_PORTAL="0", GDK_BACKEND="x11", GSETTINGS_BACKEND="memory",
               NO_AT_BRIDGE="1")
    return env


# --- running a program to its end --------------------------------------------------------------

def run(command, env=None, expect=0, timeout=RUN_TIMEOUT, input=None, **options):
    """Runs command to its end and checks its exit code against expect (None: any code).

    It runs in a session of its own, without a terminal, its standard input input (text or
    bytes) or nothing; past timeout seconds it is killed with everything it started, and the
    test fails. Returns the finished run, stdout and stderr as text (UTF-8, line ends kept)."""
    command = [str(part) for part in command]
    shown = " ".join(command)
    if isinstance(input, str):
        input = input.encode()
    with subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL if input is None else subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                          **options) as process:
        try:
            out, err = process.communicate(input, timeout=timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            try:
                out, err = process.communicate(timeout=GONE_TIMEOUT)
            except subprocess.TimeoutExpired:  # a program that left the group holds the pipes
                process.kill()
                out, err = b"", b""
            raise AssertionError("%s: still running after %g s\n%s%s"
                                 % (shown, timeout, _text(out), _text(err))) from None
    done = subprocess.CompletedProcess(command, process.returncode, _text(out), _text(err))
    if expect is not None and done.returncode != expect:
        raise AssertionError("%s: exit code %d, expected %d\n%s%s"
                             % (shown, done.returncode, expect, done.stdout, done.stderr))
    return done


def _text(data):
    return (data or b"").decode("utf-8", errors="replace")


# --- programs that keep running ----------------------------------------------------------------

class Started:
    """A program started in a process group of its own, both its output streams in the file log
    when one is given (else discarded), its standard input stdin (nothing by default).

    Stopped by its process id: asked to end, given time, then killed with whatever is left in
    its group (a service's module hosts, a browser's helpers). The ended program is collected
    only after that, so its group id passes to no other process meanwhile. A context manager:
    the block's end stops it."""

    def __init__(self, command, env=None, log=None, stdin=subprocess.DEVNULL, **options):
        self.args = [str(part) for part in command]
        self.log = Path(log) if log is not None else None
        output = open(self.log, "wb") if self.log is not None else subprocess.DEVNULL
        try:
            self._process = subprocess.Popen(self.args, env=env, stdin=stdin, stdout=output,
                                             stderr=subprocess.STDOUT, start_new_session=True,
                                             **options)
        finally:
            if self.log is not None:
                output.close()  # the program has its own copy
        self.pid = self._process.pid
        self.stdin = self._process.stdin
        self.usage = None  # its resource use (resource.struct_rusage), once stopped
        self._exit = None
        self._stopped = False

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.stop()

    def poll(self):
        """The exit code (-N when signal N ended it) once the program has ended, else None."""
        if self._exit is None:
            # WNOWAIT: seen, not collected.
            ended = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            if ended is not None:
                self._exit = ended.si_status if ended.si_code == os.CLD_EXITED else -ended.si_status
        return self._exit

    @property
    def returncode(self):
        return self.poll()

    def wait(self, timeout):
        """The exit code once the program has ended; fails when it runs past timeout seconds."""
        wait_until(lambda: self.poll() is not None, timeout, "%s to end" % self.args[0])
        return self._exit

    def send_signal(self, number):
        if self.poll() is None:
            os.kill(self.pid, number)

    def output(self):
        """What the program has written so far."""
        return self.log.read_text(errors="replace") if self.log is not None else ""

    def wait_for_output(self, text, timeout, what=None):
        """Waits until the program has written text; fails when it ends first or the time is up."""
        def written():
            if text in self.output():
                return True
            if self.poll() is not None:
                raise AssertionError("%s ended (exit code %s) before it wrote %r:\n%s"
                                     % (self.args[0], self._exit, text, self.output()))
            return False
        wait_until(written, timeout, what or "%s to write %r" % (self.args[0], text))

    def stop(self, how=signal.SIGTERM, timeout=STOP_TIMEOUT):
        """Sends signal how unless the program has ended, gives it timeout seconds, then kills
        what is left of its group and waits until none of it runs. The exit code when it ended
        by itself, None when it had to be killed; a second stop returns the first one's."""
        if self._stopped:
            return self._stopped_exit
        code = self.poll()
        if code is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, how)
            with contextlib.suppress(AssertionError):
                code = self.wait(timeout)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.pid, signal.SIGKILL)
        wait_until(lambda: not group_members(self.pid), GONE_TIMEOUT,
                   "the processes of %s's group to end" % self.args[0])
        _, status, self.usage = os.wait4(self.pid, 0)
        self._process.returncode = os.waitstatus_to_exitcode(status)
        self._stopped, self._stopped_exit = True, code
        return code


def group_members(group):
    """The processes of the process group that still run (zombies are done)."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as status:
                text = status.read()
        except OSError:
            continue  # ended meanwhile
        # After the command name (in parentheses, and it may hold any character): state,
        # parent, process group.
        fields = text[text.rindex(b")") + 2:].split()
        if int(fields[2]) == group and fields[0] not in (b"Z", b"X"):
            members.append(int(name))
    return members


class Service(Started):
    """LattixService started (command: the program, or the whole command line that runs it),
    its output in log; port is where it listens, known once it says so. Stopping it ends its
    module hosts too: they run in its process group."""

    def __init__(self, command, env, log, listen_timeout=LISTEN_TIMEOUT, **options):
        super().__init__(command, env, log=log, **options)
        try:
            self.port = wait_until(self._port, listen_timeout, "the service to listen")
        except AssertionError as failure:
            self.stop()
            raise AssertionError("%s; its output:\n%s" % (failure, self.output())) from None
        except BaseException:
            self.stop()
            raise

    def _port(self):
        for line in self.output().split("\n")[:-1]:  # whole lines only
            if line.startswith(LISTENING):
                return int(line[len(LISTENING):])
        if self.poll() is not None:
            raise AssertionError("the service ended before it listened: exit code %s" % self._exit)
        return None
