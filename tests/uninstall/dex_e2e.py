"""UnInstalldex run silently against a fake installation of the module product: which programs
end, how the bridge registration is rewritten, what goes of the folders and entries; and the
restart of a run without administrator rights."""

import os
import shlex
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from installation import (RUN_TIMEOUT, UNSAFE_HIVES, FakePkexec, Installation, Traps, ended,  # noqa: E402
                          programs_from_arguments, running)
from module_entries import PRODUCT, UNINSTALL, module_product_entries  # noqa: E402
from root_tests import skip_needs_root  # noqa: E402

PROGRAMS = programs_from_arguments()

PRODUCT_LINE = "Talvora Ambrel dex v2.2 : 2.2.0.3128"
CONFIRMATION_EN = PRODUCT_LINE + " Are you sure you want to remove?"
COMPLETION_EN = PRODUCT_LINE + " Un-installation has succeeded."
CONFIRMATION_KO = ("Talvora Ambrel dex v2.2 : 2.2.0.3128 제거\r\n"
                   "Talvora Ambrel dex v2.2 : 2.2.0.3128 을(를) 제거하시겠습니까?")


class ModuleInstallation(Installation):
    """The bridge in programs/Norvane/Lattix, the module dex in programs/Talvora/dex and a
    second product module in programs/Talvora/other; the browser control and the protocol
    library elsewhere in the tree."""

    def __init__(self, default_value="list:dex,other,,dex", with_module_value=True):
        self.default_value, self.with_module_value = default_value, with_module_value
        super().__init__(PROGRAMS)

    def _lay_out(self):
        super()._lay_out()
        self.bridge = self.program_files / "Norvane" / "Lattix"
        self.module = self.program_files / "Talvora" / "dex"
        self.other = self.program_files / "Talvora" / "other"
        self.plugin = self.library(self.module / "AMdexMain.so")
        self.other_plugin = self.library(self.other / "AMdexMain.so")
        self.write(self.module / "AMdexApp.so")
        self.write(self.module / "res" / "ko" / "strings.txt")
        self.control = self.library(self.root / "control" / "AMdexCtl.ocx")
        self.protocol = self.library(self.root / "protocol" / "LattixProtocol.so")
        self.import_reg(module_product_entries(self.plugin, self.other_plugin, self.bridge,
                                               self.default_value, self.with_module_value))

    def module_host(self, plugin):
        return self.start(self.bridge / "LattixService", plugin)


class SilentRemoval(unittest.TestCase):
    def test_removes_the_module_and_ends_only_its_module_hosts(self):
        dex = self.enterContext(ModuleInstallation())
        host = dex.module_host(dex.plugin)
        second_host = dex.module_host(dex.plugin)
        other_host = dex.module_host(dex.other_plugin)
        # On Linux a path in other capitals is another file: it must not count as the plug-in.
        other_case = dex.module_host(dex.library(dex.program_files / "Talvora" / "DEX" / "AMdexMain.so"))
        # A silent run asks nothing and so closes none of these.
        browser = dex.start(dex.root / "ie" / "iexplore", dex.control)
        holder = dex.start(dex.root / "apps" / "ControlHolder", dex.control)
        protocol_user = dex.start(dex.root / "apps" / "Viewer", dex.protocol)

        dex.run(PROGRAMS["dex"], "/S")

        ended(self, host)
        ended(self, second_host)
        for process in (other_host, other_case, browser, holder, protocol_user):
            running(self, process)

        self.assertIsNone(dex.value(PRODUCT, "dex"))
        self.assertEqual(dex.value(PRODUCT), "list:other")
        self.assertEqual(dex.value(PRODUCT, "other"), f"{dex.other_plugin}|b3RoZXI=")
        self.assertEqual(dex.value(PRODUCT, "Lattix"), str(dex.bridge))
        self.assertEqual(dex.value(r"HKCU\Software\Norvane\Lattix\mirelle", "dex"), f"{dex.plugin}|ZGlnZXN0")
        self.assertTrue(dex.key_exists(r"HKLM\Software\Norvane\Lattix\lattix"))
        self.assertFalse(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.1 For 32bit"))
        self.assertFalse(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.2 For 32bit"))
        self.assertTrue(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.3 For 32bit"))

        self.assertFalse(dex.module.exists())
        self.assertTrue(dex.other_plugin.exists())
        self.assertTrue((dex.bridge / "LattixService").exists())

    def test_module_list_is_rewritten_and_always_written(self):
        cases = [
            ("list:dex", ""),
            ("list:other,dex,more", "list:other,more"),
            ("/opt/Talvora/dex/AMdexMain.so|ZGlnZXN0", ""),  # serves every module: cleared too
            (None, ""),
        ]
        for default_value, expected in cases:
            with self.subTest(default_value=default_value):
                dex = self.enterContext(ModuleInstallation(default_value))
                dex.run(PROGRAMS["dex"], "/silence")
                self.assertEqual(dex.value(PRODUCT), expected)
                self.assertIsNone(dex.value(PRODUCT, "dex"))
                self.assertFalse(dex.module.exists())

    def test_a_machine_hive_that_is_no_safe_file_is_not_read_and_nothing_is_deleted(self):
        for kind in UNSAFE_HIVES:
            with self.subTest(kind=kind):
                dex = self.enterContext(ModuleInstallation())
                host = dex.module_host(dex.plugin)
                hive = dex.plant_unsafe_hive(kind)
                before = (os.lstat(hive).st_ino, dex.files())
                dex.run(PROGRAMS["dex"], "/s", timeout=20)
                self.assertEqual((os.lstat(hive).st_ino, dex.files()), before)
                running(self, host)

    def test_without_a_module_value_no_folder_goes_but_the_registry_steps_run(self):
        for with_value, registered in ((False, None), (True, "missing")):
            with self.subTest(with_value=with_value):
                dex = self.enterContext(ModuleInstallation(with_module_value=with_value))
                if registered == "missing":
                    dex.import_reg(f'[{PRODUCT}]\n"dex"="{dex.module}/Gone/AMdexMain.so|x"\n')
                host = dex.module_host(dex.plugin)
                dex.run(PROGRAMS["dex"], "/s")
                running(self, host)
                self.assertTrue(dex.plugin.exists())
                self.assertEqual(dex.value(PRODUCT), "list:other")
                self.assertIsNone(dex.value(PRODUCT, "dex"))
                self.assertFalse(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.2 For 32bit"))


class Interactive(unittest.TestCase):
    def test_korean_question_on_the_terminal_and_cancel_changes_nothing(self):
        dex = self.enterContext(ModuleInstallation())
        host = dex.module_host(dex.plugin)
        env = {k: v for k, v in dex.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["LANG"] = "ko_KR.UTF-8"
        before = (dex.hives(), dex.files())
        done = dex.run("script", "-qec", shlex.quote(PROGRAMS["dex"]), "/dev/null", env=env, input="c\n")
        self.assertIn(CONFIRMATION_KO, done.stdout)
        self.assertEqual((dex.hives(), dex.files()), before)
        running(self, host)


class HolderNames(unittest.TestCase):
    def test_a_holder_is_ended_by_its_whole_name_and_no_program_it_begins(self):
        # The test runs in a PID namespace of its own (isolate.sh): these names reach only its
        # own programs.
        dex = self.enterContext(ModuleInstallation())
        holder = dex.start(dex.root / "apps" / "s", dex.control)
        innocent = dex.start(dex.root / "apps" / "sleepy")
        namesake = dex.start(dex.root / "other-apps" / "s")
        env = {k: v for k, v in dex.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        dex.run("script", "-qec", shlex.quote(PROGRAMS["dex"]), "/dev/null", env=env, input="\n\n")
        ended(self, holder)
        ended(self, namesake)
        running(self, innocent)


class WithoutAdministratorRights(unittest.TestCase):
    """Run by an ordinary user, the uninstaller asks (a silent request too, as the restart of
    the Windows form does) and closes the holders as that user, then asks pkexec for itself
    with the machine-part switch alone: no setting of the user's reaches root."""

    def setUp(self):
        if os.geteuid() != 0:
            skip_needs_root(self, "to run the uninstaller as another user")
        self.dex = self.enterContext(ModuleInstallation())
        self.host = self.dex.module_host(self.dex.plugin)
        self.traps = Traps(self.dex)

    def on_terminal_as_nobody(self, pkexec):
        env = {k: v for k, v in self.dex.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(self.traps.settings, PATH=pkexec.path)
        command = shlex.join([PROGRAMS["dex"], "/s"])
        done = e2e.run(FakePkexec.as_nobody(["script", "-qec", command, "/dev/null"]), env=env,
                       input="\n\n", expect=None, timeout=RUN_TIMEOUT)
        return done.returncode, done.stdout

    def test_asks_then_pkexec_runs_the_machine_part_alone(self):
        for answer, code in ((0, 0), (126, 2), (127, 2)):
            with self.subTest(answer=answer):
                pkexec = FakePkexec(self.dex, answer=answer, folder=f"tools-{answer}")
                before = (self.dex.hives(), self.dex.files())
                exit_code, shown = self.on_terminal_as_nobody(pkexec)
                self.assertEqual(exit_code, code, shown)
                self.assertIn(CONFIRMATION_EN, shown)
                # Only a removal that root carried out is reported as done.
                self.assertEqual(COMPLETION_EN in shown, answer == 0, shown)
                self.assertEqual(pkexec.asked(), [PROGRAMS["dex"], "--machine-part"])
                # The machine's part is root's: nothing of it was done as the user.
                self.assertEqual((self.dex.hives(), self.dex.files()), before)
                running(self, self.host)
        self.traps.assert_untouched(self)

    def test_the_machine_part_refuses_to_run_without_root(self):
        before = (self.dex.hives(), self.dex.files())
        e2e.run(FakePkexec.as_nobody([PROGRAMS["dex"], "--machine-part"]), env=self.dex.env, expect=2,
                timeout=RUN_TIMEOUT)
        self.assertEqual((self.dex.hives(), self.dex.files()), before)
        running(self, self.host)


if __name__ == "__main__":
    unittest.main(verbosity=2)
