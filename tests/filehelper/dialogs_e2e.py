"""AMdex's Save and Open dialogs used as a person would, with xdotool on an X server that the
script starts for itself (xvfb-run)."""

import sys
import time
import unittest
from pathlib import Path
from urllib.parse import quote

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from amdex_sandbox import RUN_TIMEOUT, Sandbox  # noqa: E402
from own_x_server import rerun_on_own_x_server  # noqa: E402

PROGRAM = None
STEP_TIMEOUT = 20  # seconds for one xdotool step, window searches included
SCRIPT_TIMEOUT = 280  # seconds for the whole script with its X server
KOREAN_CERTIFICATE = "인증서.pfx"  # typed into the Open dialog


def setUpModule():
    bind_keys_for(KOREAN_CERTIFICATE)


def xdotool(env, *arguments, expect=0):
    return e2e.run(["xdotool", *arguments], env=env, expect=expect, timeout=STEP_TIMEOUT).stdout.split()


def bind_keys_for(text):
    """Gives every non-ASCII character of text a key of its own, before any client starts. Left
    to itself, xdotool remaps a spare key for each such character while typing, and a busy
    client then reads some of those keys with the map already reverted."""
    table = e2e.run(["xmodmap", "-pke"], timeout=STEP_TIMEOUT).stdout.splitlines()
    free = [line.split()[1] for line in table
            if line.split()[2:] == ["="] and int(line.split()[1]) > 8]
    wanted = sorted({c for c in text if ord(c) > 127})
    if len(wanted) > len(free):
        raise AssertionError("not enough free keys for " + text)
    expressions = []
    for keycode, character in zip(free, wanted):
        expressions += ["-e", f"keycode {keycode} = U{ord(character):04X}"]
    e2e.run(["xmodmap", *expressions], timeout=STEP_TIMEOUT)


def cp949_escaped(text):
    return quote(text.encode("cp949"), safe=".")


class DialogRun:
    """One run of the helper whose dialog the test answers; the process never outlives it."""

    def __init__(self, box, parameters):
        self.env = box.env
        self.process = box.start(parameters)

    def windows(self):
        # Any exit code: a search that finds nothing exits with 1.
        return xdotool(self.env, "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                       "--name", "", expect=None)

    def focus(self, title):
        """Waits for the visible window called title and gives it the keyboard."""
        window = xdotool(self.env, "search", "--all", "--sync", "--onlyvisible", "--pid",
                         str(self.process.pid), "--name", title)[0]
        xdotool(self.env, "windowfocus", "--sync", window)
        return window

    def focus_question(self, chooser, chooser_open):
        """Waits for the overwrite question and gives it the keyboard. The chooser's own question
        shows over the open chooser; the one about an added extension comes after it closed."""
        def question():
            shown = self.windows()
            others = [w for w in shown if w != chooser]
            return others[0] if others and (chooser in shown) == chooser_open else None
        xdotool(self.env, "windowfocus", "--sync", e2e.wait_until(question, STEP_TIMEOUT, "the overwrite question"))

    def keys(self, *keys):
        xdotool(self.env, "key", *keys)

    def type(self, text):
        xdotool(self.env, "type", "--delay", "20", text)

    def exit_code(self):
        try:
            return self.process.wait(RUN_TIMEOUT)
        finally:
            self.process.stop()

    def output(self):
        return self.process.output()


class Dialogs(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(PROGRAM, self.enterContext(e2e.temporary_folder("amdex-")))
        self.work = self.box.files / "work"
        self.out = self.box.files / "out"
        self.box.fill({"work/report.pdf": "%PDF new", "out/": None})
        # The Open dialog starts in the working directory rather than on "Recent": it would
        # switch away from the empty "Recent" once loaded, and a path typed meanwhile is lost.
        settings = Path(self.box.env["XDG_CONFIG_HOME"]) / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        self.box.env["GSETTINGS_BACKEND"] = "keyfile"

    def start(self, parameters):
        run = DialogRun(self.box, parameters)
        self.addCleanup(run.process.stop)
        return run

    def save(self, name="report.pdf"):
        return self.start(f"cmd=savefile_P_ddir={self.work}_P_tdir=_P_fi={name}")

    def open(self):
        return self.start(f"cmd=getfile_P_ddir={self.work}_P_tdir=")

    def assertExit(self, run, code):
        got = run.exit_code()
        self.assertEqual(got, code, run.output())

    def test_save_writes_the_typed_path(self):
        run = self.save("report.pdf_F_other.pdf")
        run.focus("Save As")
        run.keys("ctrl+a")
        run.type(f"{self.out}/saved.pdf")
        run.keys("Return")
        self.assertExit(run, 0)
        self.assertEqual((self.out / "saved.pdf").read_bytes(), b"%PDF new")
        self.assertEqual(sorted(p.name for p in self.out.iterdir()), ["saved.pdf"])
        self.assertTrue((self.work / "report.pdf").exists())

    def test_save_adds_the_default_extension(self):
        run = self.save()
        run.focus("Save As")
        run.keys("ctrl+a")
        run.type(f"{self.out}/plain")
        run.keys("Return")
        self.assertExit(run, 0)
        self.assertEqual((self.out / "plain.PDF").read_bytes(), b"%PDF new")

    def test_save_asks_before_replacing(self):
        # The chooser asks about the name typed; the added extension is asked about afterwards.
        for typed, existing, chooser_open in (("kept.pdf", "kept.pdf", True),
                                              ("kept", "kept.PDF", False)):
            with self.subTest(typed=typed):
                (self.out / existing).write_bytes(b"old")
                run = self.save()
                chooser = run.focus("Save As")
                run.keys("ctrl+a")
                run.type(f"{self.out}/{typed}")
                run.keys("Return")
                run.focus_question(chooser, chooser_open)
                run.keys("Return")  # Replace
                self.assertExit(run, 0)
                self.assertEqual((self.out / existing).read_bytes(), b"%PDF new")
                self.assertEqual(sorted(p.name for p in self.out.iterdir()), [existing])
                (self.out / existing).unlink()

    def test_save_escape_cancels(self):
        run = self.save()
        run.focus("Save As")
        run.keys("Escape")
        self.assertExit(run, 4)
        self.assertEqual(list(self.out.iterdir()), [])

    def test_save_offers_the_korean_name_from_code_page_949(self):
        name = "한글 문서.txt"
        (self.work / name).write_bytes(b"korean")
        run = self.save(cp949_escaped(name))
        run.focus("Save As")
        run.keys("Home")  # keep the offered name, put the folder before it
        run.type(f"{self.out}/")
        run.keys("Return")
        self.assertExit(run, 0)
        self.assertEqual((self.out / name).read_bytes(), b"korean")

    def test_open_reports_the_path_in_code_page_949(self):
        chosen = self.out / KOREAN_CERTIFICATE
        chosen.write_bytes(b"cert")
        run = self.open()
        run.focus("Open")
        run.keys("ctrl+l")
        run.type(str(chosen))
        time.sleep(0.2)
        run.keys("Return")
        self.assertExit(run, 0)
        self.assertEqual((self.work / "getfile").read_bytes(), str(chosen).encode("cp949"))

    def test_open_cancel_leaves_no_answer(self):
        (self.work / "getfile").write_bytes(b"/an/old/answer.pfx")
        run = self.open()
        run.focus("Open")
        run.keys("Escape")
        self.assertExit(run, 8)
        self.assertFalse((self.work / "getfile").exists())


if __name__ == "__main__":
    rerun_on_own_x_server(SCRIPT_TIMEOUT)
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
