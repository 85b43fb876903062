#!/usr/bin/env python3
"""AMdex.exe's Save and Open dialogs and an uninstaller's message boxes under Wine, which draws
them as X windows, used as a person would with xdotool on an X server that the script starts
for itself (xvfb-run)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from wine_session import WineSession, windows_path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from own_x_server import rerun_on_own_x_server  # noqa: E402

PROGRAMS = {}
RUN_TIMEOUT = 60  # seconds for one run of the helper
FIRST_WINDOW_TIMEOUT = 90  # seconds: Wine starts its own helpers with the first window
STEP_TIMEOUT = 20  # seconds for one xdotool step
SCRIPT_TIMEOUT = 500  # seconds for the whole script with its X server


def xdotool(env, *arguments, timeout=STEP_TIMEOUT):
    done = subprocess.run(["xdotool", *arguments], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout, check=True)
    return done.stdout.decode().split()


class WineWindows(unittest.TestCase):
    """A test whose Windows programs show their windows on the script's X server."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="wine-dialogs-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.work = self.root / "work"
        self.out = self.root / "out"
        self.work.mkdir()
        self.out.mkdir()
        (self.work / "report.pdf").write_bytes(b"%PDF new")
        self.wine = WineSession(self.root, display=os.environ["DISPLAY"])
        self.addCleanup(self.wine.close)

    def start(self, program, *arguments):
        process = self.wine.start(program, *arguments)

        def end():
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=RUN_TIMEOUT)
        self.addCleanup(end)
        return process

    def focus(self, title, after=None):
        """Waits for the visible window called title (another one than after) and gives it the
        keyboard."""
        deadline = time.monotonic() + FIRST_WINDOW_TIMEOUT
        while True:
            found = xdotool(self.wine.env, "search", "--sync", "--onlyvisible", "--name",
                            f"^{title}$", timeout=FIRST_WINDOW_TIMEOUT)
            fresh = [window for window in found if window != after]
            if fresh:
                break
            self.assertLess(time.monotonic(), deadline, f"no new window {title}")
            time.sleep(0.1)
        xdotool(self.wine.env, "windowfocus", "--sync", fresh[0])
        return fresh[0]

    def answer(self, *keys, text=None):
        if text is not None:
            xdotool(self.wine.env, "type", "--delay", "20", text)
        xdotool(self.wine.env, "key", *keys)

    def assertExit(self, process, code):
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), code)



class Dialogs(WineWindows):
    def start_helper(self, parameters):
        return self.start(PROGRAMS["helper"], parameters)

    def test_save_writes_the_typed_path_and_escape_cancels(self):
        process = self.start_helper(f"cmd=savefile_P_ddir={windows_path(self.work)}_P_tdir=_P_fi=report.pdf")
        self.focus("Save As")
        # The name field has the keyboard, holding the offered name.
        self.answer("ctrl+a")
        self.answer("Return", text=windows_path(self.out / "saved.pdf"))
        self.assertExit(process, 0)
        self.assertEqual((self.out / "saved.pdf").read_bytes(), b"%PDF new")
        self.assertTrue((self.work / "report.pdf").exists())

        process = self.start_helper(f"cmd=savefile_P_ddir={windows_path(self.work)}_P_tdir=_P_fi=report.pdf")
        self.focus("Save As")
        self.answer("Escape")
        self.assertExit(process, 4)
        self.assertEqual(sorted(p.name for p in self.out.iterdir()), ["saved.pdf"])

    def test_save_adds_the_default_extension_and_asks_before_replacing(self):
        save = f"cmd=savefile_P_ddir={windows_path(self.work)}_P_tdir=_P_fi=report.pdf"
        process = self.start_helper(save)
        self.focus("Save As")
        self.answer("ctrl+a")
        self.answer("Return", text=windows_path(self.out / "plain"))
        self.assertExit(process, 0)
        # Wine adds the extension in lower case; case does not tell names apart on Windows.
        saved = [p for p in self.out.iterdir()]
        self.assertEqual([p.name.lower() for p in saved], ["plain.pdf"])
        self.assertEqual(saved[0].read_bytes(), b"%PDF new")

        saved[0].write_bytes(b"old")
        process = self.start_helper(save)
        dialog = self.focus("Save As")
        self.answer("ctrl+a")
        self.answer("Return", text=windows_path(saved[0]))
        question = self.question_over(dialog)
        xdotool(self.wine.env, "windowfocus", "--sync", question)
        self.answer("y")  # Yes: replace it
        self.assertExit(process, 0)
        self.assertEqual(saved[0].read_bytes(), b"%PDF new")

    def question_over(self, dialog):
        """The window that asks over the dialog (another visible window of that title)."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                   env=self.wine.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT)
            others = [w for w in found.stdout.decode().split() if w != dialog]
            if others:
                return others[-1]
            time.sleep(0.1)
        raise AssertionError("no question appeared over the dialog")

    def test_open_reports_the_chosen_path_and_escape_leaves_no_answer(self):
        chosen = self.out / "certificate.pfx"
        chosen.write_bytes(b"cert")
        process = self.start_helper(f"cmd=getfile_P_ddir={windows_path(self.work)}_P_tdir=")
        self.focus("Open")
        self.answer("Return", text=windows_path(chosen))
        self.assertExit(process, 0)
        # An ASCII path here: typing Korean into Wine's dialog is not dependable. The Korean
        # conversion itself is the code page tests' and the Linux dialog test's.
        self.assertEqual((self.work / "getfile").read_bytes(), windows_path(chosen).encode("cp949"))

        process = self.start_helper(f"cmd=getfile_P_ddir={windows_path(self.work)}_P_tdir=")
        self.focus("Open")
        self.answer("Escape")
        self.assertExit(process, 8)
        self.assertFalse((self.work / "getfile").exists())


class MessageBoxes(WineWindows):
    CAPTION = "Lattix Service UnInstall"

    def test_bridge_uninstaller_asks_first_and_reports_the_outcome(self):
        folder = self.root / "Lattix"
        folder.mkdir()
        certificate = folder / "RootCA.crt"
        certificate.write_text("x")
        uninstaller = folder / "UnInstallLattixLocal.exe"
        shutil.copy(PROGRAMS["uninstaller"], uninstaller)

        process = self.start(uninstaller)
        self.focus(self.CAPTION)
        self.answer("n")  # No: nothing happens
        self.assertExit(process, 0)
        self.assertTrue(certificate.exists())
        self.assertTrue(uninstaller.exists())

        process = self.start(uninstaller)
        question = self.focus(self.CAPTION)
        self.answer("y")
        self.focus(self.CAPTION, after=question)  # the outcome, once the removal has run
        self.assertFalse(certificate.exists())
        self.answer("Return")
        self.assertExit(process, 0)
        deadline = time.monotonic() + 30
        while uninstaller.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(uninstaller.exists())


if __name__ == "__main__":
    rerun_on_own_x_server(SCRIPT_TIMEOUT)
    PROGRAMS["helper"], PROGRAMS["uninstaller"] = sys.argv.pop(1), sys.argv.pop(1)
    # Windows of a prefix go to the display its desktop process started with: the server of an
    # earlier test without a display must be gone first, so that this test's programs start
    # the desktop on the X server above.
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=os.environ["LATTIX_WINEPREFIX"]),
                   timeout=60, check=True)
    unittest.main(verbosity=2)
