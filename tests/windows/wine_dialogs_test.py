#!/usr/bin/env python3
"""AMdex.exe's Save and Open dialogs and an uninstaller's message boxes under Wine, which draws
them as X windows, used as a person would with xdotool on an X server that the script starts
for itself (xvfb-run)."""

import os
import shutil
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from own_x_server import rerun_on_own_x_server  # noqa: E402
from wine_session import WineSession, windows_path  # noqa: E402

PROGRAMS = {}
RUN_TIMEOUT = 60  # seconds for one run of the helper
FIRST_WINDOW_TIMEOUT = 90  # seconds: Wine starts its own helpers with the first window
STEP_TIMEOUT = 20  # seconds for one xdotool step
SCRIPT_TIMEOUT = 500  # seconds for the whole script with its X server


def xdotool(env, *arguments, timeout=STEP_TIMEOUT, expect=0):
    return e2e.run(["xdotool", *arguments], env=env, expect=expect, timeout=timeout).stdout.split()


class WineWindows(unittest.TestCase):
    """A test whose Windows programs show their windows on the script's X server."""

    def setUp(self):
        self.root = self.enterContext(e2e.temporary_folder("wine-dialogs-"))
        self.work = self.root / "work"
        self.out = self.root / "out"
        self.work.mkdir()
        self.out.mkdir()
        (self.work / "report.pdf").write_bytes(b"%PDF new")
        self.wine = WineSession(self.root, display=os.environ["DISPLAY"])
        self.addCleanup(self.wine.close)

    def start(self, program, *arguments):
        process = self.wine.start(program, *arguments)
        self.addCleanup(process.stop)
        return process

    def focus(self, title, after=None):
        """Waits for the visible window called title (another one than after) and gives it the
        keyboard."""
        def fresh():
            found = xdotool(self.wine.env, "search", "--sync", "--onlyvisible", "--name",
                            f"^{title}$", timeout=FIRST_WINDOW_TIMEOUT)
            return [window for window in found if window != after]
        window = e2e.wait_until(fresh, FIRST_WINDOW_TIMEOUT, f"a new window {title}")[0]
        xdotool(self.wine.env, "windowfocus", "--sync", window)
        return window

    def answer(self, *keys, text=None):
        if text is not None:
            xdotool(self.wine.env, "type", "--delay", "20", text)
        xdotool(self.wine.env, "key", *keys)

    def assertExit(self, process, code):
        self.assertEqual(process.wait(RUN_TIMEOUT), code)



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
        def others():
            return [w for w in xdotool(self.wine.env, "search", "--onlyvisible", "--name", ".", expect=None)
                    if w != dialog]
        return e2e.wait_until(others, STEP_TIMEOUT, "a question over the dialog")[-1]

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
        e2e.wait_until(lambda: not uninstaller.exists(), 30, "the uninstaller's file to go")


if __name__ == "__main__":
    rerun_on_own_x_server(SCRIPT_TIMEOUT)
    PROGRAMS["helper"], PROGRAMS["uninstaller"] = sys.argv.pop(1), sys.argv.pop(1)
    # Windows of a prefix go to the display its desktop process started with: the server of an
    # earlier test without a display must be gone first, so that this test's programs start
    # the desktop on the X server above.
    e2e.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=os.environ["LATTIX_WINEPREFIX"]), timeout=60)
    unittest.main(verbosity=2)
