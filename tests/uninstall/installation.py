"""A fake installation of the bridge and the module product in a temporary tree: hive files,
program folders, running stand-in programs and a fake systemctl. Nothing outside the tree is
touched; every process started here is ended and every file removed on close()."""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from root_tests import skip_needs_root  # noqa: E402,F401  (for the tests that import this)

RUN_TIMEOUT = 60  # seconds for one uninstaller run (the service wait alone may take 30)
UNSAFE_HIVES = ("fifo", "zero", "sparse")
READY_TIMEOUT = 10  # seconds for a stand-in program to load its libraries


_programs = None


def programs_from_arguments():
    """The built programs named on the command line; the rest is left for unittest."""
    global _programs
    if _programs is not None:
        return _programs
    parser = argparse.ArgumentParser()
    for name in ("dex", "local", "fixture", "library", "reg"):
        parser.add_argument("--" + name, required=True)
    known, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    _programs = {name: os.path.abspath(path) for name, path in vars(known).items()}
    return _programs


FAKE_SYSTEMCTL = """#!/bin/sh
# systemctl for one test: notes its arguments and answers from its state folder. A stop under
# way ends once it has been looked at.
state={state}
echo "$*" >> "$state/calls"
case "$1 $2" in
  "show --property=LoadState") cat "$state/load-state" ;;
  "show --property=ActiveState")
    active=$(cat "$state/active-state")
    echo "$active"
    [ "$active" = deactivating ] && echo inactive > "$state/active-state" ;;
  "stop --no-block") echo deactivating > "$state/active-state" ;;
esac
exit 0
"""


class Installation:
    """root/registry holds the hives, root/programs is the program-files folder."""

    def __init__(self, programs):
        self.programs = programs
        self.root = Path(tempfile.mkdtemp(prefix="uninstall-"))
        self.registry = self.root / "registry"
        self.program_files = self.root / "programs"
        self.units = self.root / "units"
        self.user_units = self.root / "user-units"
        self.autostart = self.root / "autostart"
        self.service_state = self.root / "service"
        for folder in (self.registry, self.program_files, self.units, self.user_units,
                       self.autostart, self.service_state):
            folder.mkdir()
        self.processes = []

        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DBUS_SESSION_BUS_ADDRESS", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
        for name, variable in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"),
                               ("data", "XDG_DATA_HOME"), ("cache", "XDG_CACHE_HOME"),
                               ("runtime", "XDG_RUNTIME_DIR")):
            folder = self.root / name
            folder.mkdir(mode=0o700)
            self.env[variable] = str(folder)
        systemctl = self.root / "systemctl"
        systemctl.write_text(FAKE_SYSTEMCTL.format(state=self.service_state))
        systemctl.chmod(0o755)
        self.env.update(LANG="C.UTF-8", LATTIX_REGISTRY_DIR=str(self.registry),
                        LATTIX_PROGRAM_FILES=str(self.program_files),
                        LATTIX_SYSTEMCTL=str(systemctl), LATTIX_SYSTEMD_UNIT_DIR=str(self.units),
                        LATTIX_SYSTEMD_USER_UNIT_DIR=str(self.user_units),
                        LATTIX_AUTOSTART_DIR=str(self.autostart),
                        GTK_USE_PORTAL="0", GDK_BACKEND="x11", GSETTINGS_BACKEND="memory",
                        NO_AT_BRIDGE="1")
        self.set_service("not-found")

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait(timeout=RUN_TIMEOUT)
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the registry, through lattix-reg -------------------------------------------------

    def reg(self, *arguments, stdin=None, registry=None):
        """lattix-reg on the installation's hives, or on those in the folder registry."""
        env = self.env if registry is None else dict(self.env, LATTIX_REGISTRY_DIR=str(registry))
        return subprocess.run([self.programs["reg"], *arguments], env=env, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)

    def import_reg(self, text):
        done = self.reg("import", "-", stdin=("Windows Registry Editor Version 5.00\n\n" + text).encode())
        assert done.returncode == 0, done.stderr.decode()

    def value(self, key, name=None, registry=None):
        """The value's data, or None when the key or the value is missing."""
        selector = ["--default"] if name is None else ["-v", name]
        done = self.reg("query", key, *selector, registry=registry)
        if done.returncode == 1:
            return None
        assert done.returncode == 0, done.stderr.decode()
        return done.stdout.decode().rstrip("\n")

    def key_exists(self, key, registry=None):
        done = self.reg("query", key, registry=registry)
        assert done.returncode in (0, 1), done.stderr.decode()
        return done.returncode == 0

    def plant_unsafe_hive(self, kind, name="HKLM.reg"):
        """Puts in place of a hive file what a reader must refuse at once: a FIFO (a blocking
        open), a link to /dev/zero (no end), or a 64 GiB sparse file (no room)."""
        hive = self.registry / name
        hive.unlink()
        if kind == "fifo":
            os.mkfifo(hive)
        elif kind == "zero":
            hive.symlink_to("/dev/zero")
        else:
            with open(hive, "wb") as sparse:
                sparse.truncate(64 << 30)
        return hive

    def hives(self):
        """The hive files' texts, to show that nothing changed."""
        return {path.name: path.read_bytes() for path in sorted(self.registry.glob("*.reg"))}

    # --- files -------------------------------------------------------------------------------

    def write(self, path, content="x"):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
        return path

    def files(self):
        """Every path below the program-files folder, folders with a trailing "/"."""
        found = set()
        for folder, subfolders, names in os.walk(self.program_files):
            base = Path(folder)
            found.update(str(base / name) + "/" for name in subfolders)
            found.update(str(base / name) for name in names)
        return found

    def library(self, path):
        """A loadable library at path (the stand-in library under another name)."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.programs["library"], path)
        return path

    # --- running programs --------------------------------------------------------------------

    def install_program(self, program_path):
        """The stand-in program at program_path."""
        program_path = Path(program_path)
        program_path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.programs["fixture"], program_path)
        return program_path

    def start(self, program_path, *libraries):
        """The stand-in program copied to program_path (kept when it is there) and started with
        the libraries loaded; returns once they are."""
        program_path = Path(program_path)
        if not program_path.exists():
            self.install_program(program_path)
        ready = self.root / f"ready-{len(self.processes)}"
        process = subprocess.Popen([str(program_path), str(ready), *map(str, libraries)],
                                   env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        deadline = time.monotonic() + READY_TIMEOUT
        while not ready.exists():
            assert process.poll() is None, f"{program_path} ended with {process.returncode}"
            assert time.monotonic() < deadline, f"{program_path} did not get ready"
            time.sleep(0.02)
        return process

    def uninstaller_copy(self, folder, name="UnInstallLattixLocal"):
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.programs["local"], path)
        return path

    def run(self, program, *arguments, env=None, timeout=RUN_TIMEOUT, **options):
        return subprocess.run([str(program), *arguments], env=env or self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, **options)

    # --- the companion service ---------------------------------------------------------------

    def set_service(self, load_state, active_state="inactive", unit_file=False):
        (self.service_state / "load-state").write_text(load_state + "\n")
        (self.service_state / "active-state").write_text(active_state + "\n")
        calls = self.service_state / "calls"
        if calls.exists():
            calls.unlink()
        if unit_file:
            self.write(self.units / "lattix-live-checker.service", "[Service]\n")

    def service_calls(self):
        calls = self.service_state / "calls"
        return calls.read_text().splitlines() if calls.exists() else []


FAKE_PKEXEC = """#!/bin/sh
# pkexec for one test: notes its arguments, one per NUL-ended record, and answers {answer}
# without starting anything.
printf '%s\\0' "$@" > {asked}
exit {answer}
"""

NOBODY = 65534


class FakePkexec:
    """A pkexec first in PATH that notes how it was asked to start a program and answers
    without starting anything."""

    def __init__(self, installation, answer=0, folder="tools"):
        installation.root.chmod(0o755)  # the unprivileged caller reaches the installed programs
        self.tools = installation.root / folder
        self.tools.mkdir()
        self.tools.chmod(0o777)
        self.asked_file = self.tools / "asked"
        installation.write(self.tools / "pkexec",
                           FAKE_PKEXEC.format(asked=self.asked_file, answer=answer)).chmod(0o755)
        self.path = f"{self.tools}:{os.environ['PATH']}"

    def asked(self):
        """The arguments pkexec was given, or None when it was not started."""
        if not self.asked_file.exists():
            return None
        return self.asked_file.read_bytes().decode().split("\0")[:-1]

    @staticmethod
    def as_nobody(command):
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


TRAP_PROGRAM = """#!/bin/sh
# Stands where a program would be taken from the user's settings: it must never run.
echo "$(id -u) $*" >> {ran}
exit 0
"""


class Traps:
    """Settings of an ordinary user (nobody) that root must never take: a program as systemctl,
    folders of the user's as unit, autostart and program-files folders, and the user's own
    HOME and XDG folders, with an autostart entry the user's part removes."""

    def __init__(self, installation):
        installation.root.chmod(0o755)
        self.folder = installation.root / "traps"
        self.folder.mkdir()
        self.ran = self.folder / "ran"
        program = installation.write(self.folder / "systemctl", TRAP_PROGRAM.format(ran=self.ran))
        program.chmod(0o755)
        home = self.folder / "home"
        config, data = home / ".config", home / ".local" / "share"
        for folder in (config, data):
            folder.mkdir(parents=True)
        self.autostart_entry = installation.write(config / "autostart" / "lattix.desktop")
        self.settings = {
            "LATTIX_SYSTEMCTL": str(program),
            "LATTIX_SYSTEMD_UNIT_DIR": str(self.folder),
            "LATTIX_SYSTEMD_USER_UNIT_DIR": str(self.folder),
            "LATTIX_AUTOSTART_DIR": str(self.folder),
            "LATTIX_PROGRAM_FILES": str(self.folder),
            "HOME": str(home), "XDG_CONFIG_HOME": str(config), "XDG_DATA_HOME": str(data),
        }
        for path in [self.folder, *self.folder.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)

    def assert_untouched(self, test, also=()):
        test.assertFalse(self.ran.exists(), "the trap program ran: %s" % (
            self.ran.read_text() if self.ran.exists() else ""))
        test.assertEqual({path.name for path in self.folder.iterdir()},
                         {"systemctl", "home", *also}, "something was written among the traps")


def ended(test, process):
    """Asserts that the uninstaller ended the process (SIGKILL on POSIX)."""
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        test.fail(f"process {process.args[0]} was not ended")
    test.assertEqual(process.returncode, -9, process.args[0])


def running(test, process):
    test.assertIsNone(process.poll(), f"process {process.args[0]} was ended")


def executable(path):
    return Path(path).exists() and bool(Path(path).stat().st_mode & stat.S_IXUSR)
