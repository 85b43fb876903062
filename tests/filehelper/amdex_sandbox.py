"""A fresh temporary tree per run of AMdex: the user's folders and the files the run may touch."""

import os
import resource
import signal
import stat
from pathlib import Path

import lattix_e2e as e2e

RUN_TIMEOUT = 30  # seconds; no run of the helper may take longer


class Sandbox:
    """root/files holds what a run works on; the user's folders are those of
    lattix_e2e.isolated_environment(root). root is the test's temporary folder.

    With a Windows program (a name ending in .exe) the runs go through the Wine runner given in
    LATTIX_WINE_RUN, and paths handed to the program are Wine's (drive Z: is the Linux root).
    """

    def __init__(self, program, root):
        self.program = os.path.abspath(program)
        self.windows = self.program.lower().endswith(".exe")
        self.command = [os.environ["LATTIX_WINE_RUN"], self.program] if self.windows else [self.program]
        self.root = Path(root)
        self.files = self.root / "files"
        self.files.mkdir()
        self.env = e2e.isolated_environment(self.root)
        if self.windows:
            # Wine keeps its server's socket under TMPDIR: every run must reach the prefix's one
            # server, not start one of its own.
            self.env.pop("TMPDIR")
            if "TMPDIR" in os.environ:
                self.env["TMPDIR"] = os.environ["TMPDIR"]
        self.runs = 0

    def without_display(self):
        for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(variable, None)

    def fill(self, tree):
        """tree: relative path -> bytes or str content; a path ending in "/" is a folder."""
        for relative, content in tree.items():
            path = self.files / relative
            if relative.endswith("/"):
                path.mkdir(parents=True, exist_ok=True)
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content.encode() if isinstance(content, str) else content)

    def tree(self):
        """What is under files now, in the form fill() takes (every folder listed). An entry that
        is no regular file is never read (a FIFO or a device may never end): it shows as
        special(kind), a link as special("link", where it points)."""
        found = {}
        for folder, subfolders, names in os.walk(self.files):
            base = Path(folder).relative_to(self.files)
            for name in subfolders:
                found[str(base / name) + "/"] = None
            for name in names:
                path = Path(folder) / name
                found[str(base / name)] = special_entry(path) or path.read_bytes()
        return found

    def path(self, path):
        """path as the program names it."""
        return "Z:" + str(path).replace("/", "\\") if self.windows else str(path)

    def separators(self, text):
        """A template written with "/" between folders, with the program's own separator."""
        return text.replace("/", "\\") if self.windows else text

    def start(self, *arguments):
        """One run left to the caller, its output in a log of its own; stop() ends it."""
        self.runs += 1
        return e2e.Started([*self.command, *arguments], env=self.env, cwd=self.files,
                           log=self.root / ("run-%d.log" % self.runs))

    def run_with_file_size_limit(self, limit, *arguments):
        """The exit code and the peak resident size (KiB) of one run that may write no file
        beyond limit bytes: a write past it fails (EFBIG) instead of killing the program."""
        def limit_writes():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with e2e.Started([*self.command, *arguments], env=self.env, cwd=self.files,
                         preexec_fn=limit_writes, restore_signals=False) as child:
            code = child.wait(RUN_TIMEOUT)
            child.stop()
        return code, child.usage.ru_maxrss

    def run(self, *arguments):
        """The exit code and standard error of one run that needs no user."""
        done = e2e.run([*self.command, *arguments], env=self.env, cwd=self.files, expect=None,
                       timeout=RUN_TIMEOUT)
        return done.returncode, done.stderr


def special(*kind):
    """How tree() shows an entry that is no regular file."""
    return ("special", *kind)


def special_entry(path):
    mode = os.lstat(path).st_mode
    if stat.S_ISLNK(mode):
        return special("link", os.readlink(path))
    for test, kind in ((stat.S_ISFIFO, "fifo"), (stat.S_ISCHR, "character device"),
                       (stat.S_ISBLK, "block device"), (stat.S_ISSOCK, "socket")):
        if test(mode):
            return special(kind)
    return None


def normalized(tree):
    """fill()'s form with every parent folder listed and str contents as bytes."""
    result = {}
    for relative, content in tree.items():
        parts = relative.rstrip("/").split("/")
        for depth in range(1, len(parts)):
            result["/".join(parts[:depth]) + "/"] = None
        if relative.endswith("/"):
            result[relative] = None
        else:
            result[relative] = content.encode() if isinstance(content, str) else content
    return result
