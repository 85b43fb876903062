"""A fake installation of the bridge and the module product in a temporary tree: hive files,
program folders, running stand-in programs and a fake systemctl. Nothing outside the tree is
touched; every process started here is ended and every file removed when it closes (it is a
context manager)."""

import argparse
import contextlib
import os
import shutil
import stat
import sys
from pathlib import Path

import lattix_e2e as e2e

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
    """The places of lattix_e2e.isolated_environment(root): root/registry holds the hives,
    root/programs is the program-files folder."""

    def __init__(self, programs):
        self.programs = programs
        self.processes = []
        self.logs = 0
        self._closing = contextlib.ExitStack()
        try:
            self.root = self._closing.enter_context(e2e.temporary_folder("uninstall-"))
            self._lay_out()
        except BaseException:
            self.close()
            raise

    def _lay_out(self):
        self.env = e2e.isolated_environment(self.root)
        self.registry = Path(self.env["LATTIX_REGISTRY_DIR"])
        self.program_files = Path(self.env["LATTIX_PROGRAM_FILES"])
        self.units = self.root / "units"
        self.user_units = self.root / "user-units"
        self.autostart = self.root / "autostart"
        self.service_state = self.root / "service"
        for folder in (self.units, self.user_units, self.autostart, self.service_state):
            folder.mkdir()
        systemctl = self.root / "systemctl"
        systemctl.write_text(FAKE_SYSTEMCTL.format(state=self.service_state))
        systemctl.chmod(0o755)
        self.env.update(LATTIX_SYSTEMCTL=str(systemctl), LATTIX_SYSTEMD_UNIT_DIR=str(self.units),
                        LATTIX_SYSTEMD_USER_UNIT_DIR=str(self.user_units),
                        LATTIX_AUTOSTART_DIR=str(self.autostart))
        self.set_service("not-found")

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()

    def close(self):
        """Stops every program started here, then removes the tree."""
        self._closing.close()

    # --- the registry, through lattix-reg -------------------------------------------------

    def reg(self, *arguments, stdin=None, registry=None, expect=0):
        """lattix-reg on the installation's hives, or on those in the folder registry."""
        env = self.env if registry is None else dict(self.env, LATTIX_REGISTRY_DIR=str(registry))
        return e2e.run([self.programs["reg"], *arguments], env=env, input=stdin, expect=expect,
                       timeout=RUN_TIMEOUT)

    def import_reg(self, text):
        self.reg("import", "-", stdin="Windows Registry Editor Version 5.00\n\n" + text)

    def value(self, key, name=None, registry=None):
        """The value's data, or None when the key or the value is missing."""
        selector = ["--default"] if name is None else ["-v", name]
        done = self.reg("query", key, *selector, registry=registry, expect=None)
        if done.returncode == 1:
            return None
        assert done.returncode == 0, done.stderr
        return done.stdout.rstrip("\n")

    def key_exists(self, key, registry=None):
        done = self.reg("query", key, registry=registry, expect=None)
        assert done.returncode in (0, 1), done.stderr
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
        process = self._closing.enter_context(e2e.Started([program_path, ready, *libraries], env=self.env))
        self.processes.append(process)
        e2e.wait_until(lambda: ready.exists() or process.poll() is not None, READY_TIMEOUT,
                       f"{program_path} to get ready")
        assert ready.exists(), f"{program_path} ended with {process.returncode}"
        return process

    def log(self, name):
        """A fresh file in the tree for a program's output."""
        self.logs += 1
        return self.root / f"{name}-{self.logs}.log"

    def uninstaller_copy(self, folder, name="UnInstallLattixLocal"):
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.programs["local"], path)
        return path

    def run(self, program, *arguments, env=None, timeout=RUN_TIMEOUT, expect=0, **options):
        """program run to its end in the installation's environment (or env); its exit code
        checked against expect."""
        return e2e.run([program, *arguments], env=env or self.env, expect=expect, timeout=timeout,
                       **options)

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
    test.assertEqual(process.wait(5), -9, process.args[0])


def running(test, process):
    test.assertIsNone(process.poll(), f"process {process.args[0]} was ended")


def executable(path):
    return Path(path).exists() and bool(Path(path).stat().st_mode & stat.S_IXUSR)
