"""The uninstallers' message boxes answered as a person would, with xdotool on the X server
that xvfb-run started for this script: No and Cancel change nothing; Yes and OK remove and
show the completion message; the captions follow the locale."""

import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from dex_e2e import ModuleInstallation, PRODUCT  # noqa: E402
from installation import RUN_TIMEOUT, ended, programs_from_arguments, running  # noqa: E402
from local_e2e import INSTALLED, BridgeInstallation  # noqa: E402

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

    def __init__(self, test, installation, program):
        self.env = installation.env
        self.process = e2e.Started([program], env=self.env,
                                   log=installation.log("box-run"))
        test.addCleanup(self.process.stop)
        self.seen = set()

    def windows(self):
        # Any exit code: a search that finds nothing exits with 1.
        return e2e.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                        "--name", ""], env=self.env, expect=None, timeout=STEP_TIMEOUT).stdout.split()

    def answer(self, key):
        """Waits for the next box, gives it the key and returns its caption."""
        def next_box():
            fresh = [window for window in self.windows() if window not in self.seen]
            if not fresh and self.process.poll() is not None:
                raise AssertionError(f"ended with {self.process.returncode} before a box appeared, "
                                     f"having seen {len(self.seen)}: {self.process.output()}")
            return fresh[0] if fresh else None
        window = e2e.wait_until(next_box, STEP_TIMEOUT, "a box")
        self.seen.add(window)
        caption = e2e.run(["xdotool", "getwindowname", window], env=self.env, timeout=STEP_TIMEOUT)
        e2e.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=STEP_TIMEOUT)
        e2e.run(["xdotool", "key", key], env=self.env, timeout=STEP_TIMEOUT)
        return caption.stdout.rstrip("\n")

    def exit_code(self):
        """The exit code once the program has ended; a program still waiting (on a box nobody
        expected) fails the test and is ended."""
        return self.process.wait(RUN_TIMEOUT)


class LocalUninstallerBoxes(unittest.TestCase):
    def setUp(self):
        self.bridge = self.enterContext(BridgeInstallation())
        self.service = self.bridge.start(self.bridge.folder / "LattixService")

    def test_no_changes_nothing_and_keeps_the_uninstaller(self):
        before = (self.bridge.hives(), self.bridge.files())
        run = BoxRun(self, self.bridge, self.bridge.uninstaller)
        self.assertEqual(run.answer(NO), LOCAL_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        self.assertEqual((self.bridge.hives(), self.bridge.files()), before)
        self.assertTrue(self.bridge.uninstaller.exists())
        running(self, self.service)

    def test_yes_removes_and_shows_the_completion_message(self):
        run = BoxRun(self, self.bridge, self.bridge.uninstaller)
        self.assertEqual(run.answer(YES), LOCAL_CAPTION)
        self.assertEqual(run.answer(OK), LOCAL_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        ended(self, self.service)
        self.assertFalse(any((self.bridge.folder / name).exists() for name in INSTALLED))
        self.assertFalse(self.bridge.uninstaller.exists())


class ModuleUninstallerBoxes(unittest.TestCase):
    def installation(self, lang="C.UTF-8"):
        dex = self.enterContext(ModuleInstallation())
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
        run = BoxRun(self, dex, PROGRAMS["dex"])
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
                run = BoxRun(self, dex, PROGRAMS["dex"])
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
        run = BoxRun(self, dex, PROGRAMS["dex"])
        self.assertEqual(run.answer(CANCEL), NOTICE_CAPTION)
        self.assertEqual(run.exit_code(), 0)
        self.assertEqual((dex.hives(), dex.files()), before)
        for process in processes.values():
            running(self, process)

    def test_ok_at_the_notice_closes_the_holders_and_removes(self):
        dex = self.installation()
        processes = self.holders(dex)
        run = BoxRun(self, dex, PROGRAMS["dex"])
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
        run = BoxRun(self, dex, PROGRAMS["dex"])
        self.assertEqual(run.answer(OK), NOTICE_CAPTION)
        self.assertEqual(run.answer(OK), PRODUCT_LINE + " UnInstall")
        self.assertEqual(run.exit_code(), 0)
        ended(self, browser)
        running(self, protocol_user)
        self.assert_removed(dex)


if __name__ == "__main__":
    unittest.main(verbosity=2)
