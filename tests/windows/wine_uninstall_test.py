#!/usr/bin/env python3
"""UnInstalldex.exe and UnInstallLattixLocal.exe run silently under Wine against a fake
installation: program folders in a temporary tree, registry entries in the test's own hives,
running stand-in programs (uninstall_fixture_process.exe, loading stand-in plug-ins) that must
be ended, and the companion service's entry in the prefix's service manager. Checks what goes and what stays, the same rules as the Linux tests."""

import argparse
import contextlib
import shutil
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "uninstall"))
import lattix_e2e as e2e  # noqa: E402
from module_entries import PRODUCT, UNINSTALL, module_product_entries, reg_string  # noqa: E402
from wine_session import WineSession, windows_path  # noqa: E402

READY_TIMEOUT = 30  # seconds for a stand-in program under Wine to load its libraries
PROGRAMS = {}

RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"
COMPANION_SERVICE = "Lattix Live Checker"


class FakeInstallation:
    """Program folders under root/programs, in the test's temporary folder; everything goes when
    the test ends."""

    def __init__(self, test):
        self.test = test
        self.closing = contextlib.ExitStack()
        test.addCleanup(self.closing.close)
        self.root = self.closing.enter_context(e2e.temporary_folder("wine-uninstall-"))
        self.programs = self.root / "programs"
        self.wine = WineSession(self.root)
        self.closing.callback(self.wine.close)
        self.processes = []

    def put(self, path, source=None, content="x"):
        path.parent.mkdir(parents=True, exist_ok=True)
        if source:
            shutil.copy(source, path)
        else:
            path.write_text(content)
        return path

    def import_reg(self, text):
        self.wine.run(PROGRAMS["reg"], "import", "-", stdin="Windows Registry Editor Version 5.00\n\n" + text)

    def value(self, key, name=None):
        selector = ["--default"] if name is None else ["-v", name]
        done = self.wine.run(PROGRAMS["reg"], "query", key, *selector, expect=None)
        if done.returncode == 1:
            return None
        self.test.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.rstrip("\r\n")

    def key_exists(self, key):
        done = self.wine.run(PROGRAMS["reg"], "query", key, expect=None)
        self.test.assertIn(done.returncode, (0, 1), done.stderr)
        return done.returncode == 0

    def start(self, program, *libraries):
        """The stand-in program at program (copied there when missing), once it has loaded the
        libraries."""
        if not program.exists():
            self.put(program, PROGRAMS["fixture"])
        ready = self.root / f"ready-{len(self.processes)}"
        process = self.closing.enter_context(self.wine.start(program, windows_path(ready),
                                                             *map(windows_path, libraries)))
        self.processes.append(process)
        e2e.wait_until(lambda: ready.exists() or process.poll() is not None, READY_TIMEOUT,
                       f"{program.name} to get ready")
        self.test.assertIsNone(process.poll(), f"{program.name} ended with {process.returncode}")
        return process

    def service_exists(self, name):
        return self.wine.run("sc", "query", name, expect=None).returncode == 0

    def create_service(self, name):
        """A service entry in the prefix's service manager, removed when the test ends."""
        self.wine.run("sc", "create", name, "binpath=", r"C:\windows\system32\notepad.exe")
        self.test.addCleanup(lambda: self.wine.run("sc", "delete", name, expect=None))

    def assert_ended(self, process):
        process.wait(15)

    def assert_running(self, process):
        self.test.assertIsNone(process.poll(), f"{process.args} was ended")


class ModuleUninstaller(unittest.TestCase):
    def test_silent_run_removes_the_module_and_ends_only_its_module_hosts(self):
        dex = FakeInstallation(self)
        bridge = dex.programs / "Norvane" / "Lattix"
        module = dex.programs / "Talvora" / "dex"
        plugin = dex.put(module / "AMdexMain.dll", PROGRAMS["library"])
        dex.put(module / "AMdexApp.dll")
        dex.put(module / "res" / "ko" / "strings.txt")
        other_plugin = dex.put(dex.programs / "Talvora" / "other" / "AMdexMain.dll", PROGRAMS["library"])
        dex.import_reg(module_product_entries(windows_path(plugin), windows_path(other_plugin),
                                              windows_path(bridge)))
        host = dex.start(bridge / "LattixService.exe", plugin)
        other_host = dex.start(bridge / "LattixService.exe", other_plugin)

        dex.wine.run(PROGRAMS["dex"], "/S")

        dex.assert_ended(host)
        dex.assert_running(other_host)
        self.assertIsNone(dex.value(PRODUCT, "dex"))
        self.assertEqual(dex.value(PRODUCT), "list:other")
        self.assertEqual(dex.value(PRODUCT, "other"), f"{windows_path(other_plugin)}|b3RoZXI=")
        self.assertEqual(dex.value(PRODUCT, "Lattix"), windows_path(bridge))
        self.assertEqual(dex.value(r"HKCU\Software\Norvane\Lattix\mirelle", "dex"), f"{windows_path(plugin)}|ZGlnZXN0")
        self.assertTrue(dex.key_exists(r"HKLM\Software\Norvane\Lattix\lattix"))
        self.assertFalse(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.1 For 32bit"))
        self.assertFalse(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.2 For 32bit"))
        self.assertTrue(dex.key_exists(UNINSTALL + r"\Ambrel dex v2.3 For 32bit"))
        self.assertFalse(module.exists())
        self.assertTrue(other_plugin.exists())
        self.assertTrue((bridge / "LattixService.exe").exists())


class BridgeUninstaller(unittest.TestCase):
    def test_silent_run_ends_the_programs_removes_everything_and_deletes_itself(self):
        local = FakeInstallation(self)
        folder = local.programs / "Norvane" / "Lattix"
        service = folder / "LattixService.exe"
        for name in ("LattixService.exe.sig", "RootCA.crt", "README.txt"):
            local.put(folder / name)
        uninstaller = local.put(folder / "UnInstallLattixLocal.exe", PROGRAMS["local"])
        installed = reg_string(windows_path(service))
        local.import_reg(rf"""
[HKEY_CURRENT_USER\{RUN}]
"LattixService"="{installed}"
"Other"="keep"

[HKEY_LOCAL_MACHINE\{RUN}]
"LattixService"="{installed}"

[HKEY_USERS\.DEFAULT\{RUN}]
"LattixService"="{installed}"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix]
"DisplayName"="Lattix"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix]
"DisplayName"="Lattix"

[HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\lattix]
"Reference"="abc"

[{PRODUCT}]
@="list:dex"
""")
        bridge = local.start(service)
        companion = local.start(folder / "ObLattixService.exe")
        local.create_service(COMPANION_SERVICE)

        local.wine.run(uninstaller, "/s")

        local.assert_ended(bridge)
        local.assert_ended(companion)
        self.assertFalse(local.service_exists(COMPANION_SERVICE))
        for name in ("ObLattixService.exe", "LattixService.exe", "LattixService.exe.sig", "RootCA.crt"):
            self.assertFalse((folder / name).exists(), name)
        self.assertTrue((folder / "README.txt").exists())
        # The command interpreter deletes the uninstaller's own file once it has ended.
        e2e.wait_until(lambda: not uninstaller.exists(), 30, "the uninstaller's file to go")
        self.assertIsNone(local.value(r"HKCU" + "\\" + RUN, "LattixService"))
        self.assertEqual(local.value(r"HKCU" + "\\" + RUN, "Other"), "keep")
        self.assertIsNone(local.value(r"HKLM" + "\\" + RUN, "LattixService"))
        self.assertIsNone(local.value(r"HKU\.DEFAULT" + "\\" + RUN, "LattixService"))
        self.assertFalse(local.key_exists(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix"))
        self.assertFalse(local.key_exists(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix"))
        self.assertFalse(local.key_exists(r"HKLM\Software\Norvane\Lattix\lattix"))
        self.assertEqual(local.value(PRODUCT), "list:dex")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("dex", "local", "fixture", "library", "reg"):
        parser.add_argument("--" + name, required=True)
    known, rest = parser.parse_known_args()
    PROGRAMS.update(vars(known))
    sys.argv[1:] = rest
    unittest.main(verbosity=2)
