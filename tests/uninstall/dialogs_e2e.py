"""The uninstallers' message boxes answered as a person would, with xdotool on the X server
that xvfb-run started for this script: No and Cancel change nothing; Yes and OK remove and
show the completion message; the captions follow the locale."""

import subprocess
import time
import unittest

from dex_e2e import ModuleInstallation, PRODUCT
from installation import RUN_TIMEOUT, ended, programs_from_arguments, running
from local_e2e import INSTALLED, BridgeInstallation

PROGRAMS = programs_from_arguments()
STEP_TIMEOUT = 20  # seconds for a box to appear or for one xdotool step

YES = OK = "Return"  # the first button is the default
NO = "alt+n"
CANCEL = "alt+c"

LOCAL_CAPTION = "Lattix Service UnInstall"
PRODUCT_LINE = "Talvora Ambrel dex v2.2 : 2.2.0.3128"
NOTICE_CAPTION = "Ambrel dex v2.2 (2.2.0.3128)"


class BoxRun:
    """One interactive run whose boxes the test answers in turn; never outlives the test."""

    def __init__(self, test, program, env):
        self.env = env
        self.process = subprocess.Popen([str(program)], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        test.addCleanup(self.close)
        self.seen = set()
        self.started = time.monotonic()

    def windows(self):
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                str(self.process.pid), "--name", ""], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT)
        return found.stdout.decode().split()

    def answer(self, key):
        """Waits for the next box, gives it the key and returns its caption."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            fresh = [window for window in self.windows() if window not in self.seen]
            if fresh:
                break
            if self.process.poll() is not None:
                errors = self.process.stderr.read().decode(errors="replace")
                raise AssertionError(f"ended with {self.process.returncode} before a box "
                                     f"appeared, after {time.monotonic() - self.started:.2f} s, "
                                     f"having seen {len(self.seen)}: {errors}")
            if time.monotonic() > deadline:
                raise AssertionError("no box appeared")
            time.sleep(0.1)
        window = fresh[0]
        self.seen.add(window)
        caption = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                 stdout=subprocess.PIPE, timeout=STEP_TIMEOUT, check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                       timeout=STEP_TIMEOUT, check=True)
        subprocess.run(["xdotool", "key", key], env=self.env, timeout=STEP_TIMEOUT, check=True)
        return caption.stdout.decode().rstrip("\n")

    def exit_code(self):
        """The exit code once the program has ended; a program still waiting (on a box nobody
        expected) is ended and fails the test."""
        try:
            self.process.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running after the last answer")
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=RUN_TIMEOUT)
        self.process.stderr.close()


class LocalUninstallerBoxes(unittest.TestCase):
    def setUp(self):
        self.bridge = BridgeInstallation()
        self.addCleanup(self.bridge.close)
        self.service = self.bridge.start(self.bridge.folder / "LattixService")

    def test_no_changes_nothing_and_keeps_the_uninstaller(self):
        before = (self.bridge.hives(), self.bridge.files())
        run = BoxRun(self, self.bridge.uninstaller, self.bridge.env)
        self.assertEqual(run.answer(NO), LOCAL_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        self.assertEqual((self.bridge.hives(), self.bridge.files()), before)
        self.assertTrue(self.bridge.uninstaller.exists())
        running(self, self.service)

    def test_yes_removes_and_shows_the_completion_message(self):
        run = BoxRun(self, self.bridge.uninstaller, self.bridge.env)
        self.assertEqual(run.answer(YES), LOCAL_CAPTION)
        self.assertEqual(run.answer(OK), LOCAL_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        ended(self, self.service)
        self.assertFalse(any((self.bridge.folder / name).exists() for name in INSTALLED))
        self.assertFalse(self.bridge.uninstaller.exists())


class ModuleUninstallerBoxes(unittest.TestCase):
    def installation(self, lang="C.UTF-8"):
        dex = ModuleInstallation()
        self.addCleanup(dex.close)
        dex.env["LANG"] = lang
        return dex

    def assert_removed(self, dex):
        self.assertFalse(dex.module.exists())
        self.assertIsNone(dex.value(PRODUCT, "dex"))
        self.assertEqual(dex.value(PRODUCT), "list:other")

    def test_cancel_changes_nothing(self):
        dex = self.installation()
        host = dex.module_host(dex.plugin)
        before = (dex.hives(), dex.files())
        run = BoxRun(self, PROGRAMS["dex"], dex.env)
        self.assertEqual(run.answer(CANCEL), PRODUCT_LINE + " UnInstall")
        self.assertEqual(run.exit_code(), 0)
        self.assertEqual((dex.hives(), dex.files()), before)
        running(self, host)

    def test_ok_removes_and_shows_the_completion_message_in_the_locale_language(self):
        for lang, caption in (("C.UTF-8", PRODUCT_LINE + " UnInstall"),
                              ("ko_KR.UTF-8", PRODUCT_LINE + " 제거")):
            with self.subTest(lang=lang):
                dex = self.installation(lang)
                host = dex.module_host(dex.plugin)
                run = BoxRun(self, PROGRAMS["dex"], dex.env)
                self.assertEqual(run.answer(OK), caption)
                self.assertEqual(run.answer(OK), caption)
                self.assertEqual(run.exit_code(), 0)
                ended(self, host)
                self.assert_removed(dex)

    def holders(self, dex):
        """Programs that hold the browser control, and two that do not."""
        return {
            "browser": dex.start(dex.root / "ie" / "iexplore", dex.control),
            "holder": dex.start(dex.root / "apps" / "ControlHolder", dex.control),
            # Only the holder's whole name counts: a name it begins is another program.
            "namesake": dex.start(dex.root / "other-apps" / "ControlHolderTool"),
            "bystander": dex.start(dex.root / "apps" / "Bystander"),
            "host": dex.module_host(dex.plugin),
        }

    def test_holders_bring_the_korean_notice_and_cancel_ends_nothing(self):
        dex = self.installation()
        processes = self.holders(dex)
        before = (dex.hives(), dex.files())
        run = BoxRun(self, PROGRAMS["dex"], dex.env)
        self.assertEqual(run.answer(CANCEL), NOTICE_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        self.assertEqual((dex.hives(), dex.files()), before)
        for process in processes.values():
            running(self, process)

    def test_ok_at_the_notice_closes_the_holders_and_removes(self):
        dex = self.installation()
        processes = self.holders(dex)
        run = BoxRun(self, PROGRAMS["dex"], dex.env)
        self.assertEqual(run.answer(OK), NOTICE_CAPTION)
        self.assertEqual(run.answer(OK), PRODUCT_LINE + " UnInstall")
        self.assertEqual(run.exit_code(), 0)
        for name in ("browser", "holder", "host"):
            ended(self, processes[name])
        for name in ("namesake", "bystander"):
            running(self, processes[name])
        self.assert_removed(dex)

    def test_protocol_library_in_use_closes_the_browser(self):
        dex = self.installation()
        protocol_user = dex.start(dex.root / "apps" / "Viewer", dex.protocol)
        browser = dex.start(dex.root / "ie" / "iexplore")
        run = BoxRun(self, PROGRAMS["dex"], dex.env)
        self.assertEqual(run.answer(OK), NOTICE_CAPTION)
        self.assertEqual(run.answer(OK), PRODUCT_LINE + " UnInstall")
        self.assertEqual(run.exit_code(), 0)
        ended(self, browser)
        running(self, protocol_user)
        self.assert_removed(dex)


if __name__ == "__main__":
    unittest.main(verbosity=2)
