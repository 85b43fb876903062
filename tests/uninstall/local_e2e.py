"""UnInstallLattixLocal run silently (and declined without a display) against a fake bridge
installation: which programs end, what the registry, the service and the folder keep."""

import os
import shlex
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from installation import (NOBODY, RUN_TIMEOUT, UNSAFE_HIVES, FakePkexec, Installation, Traps,  # noqa: E402
                          ended, programs_from_arguments, running)
from root_tests import skip_needs_root  # noqa: E402

PROGRAMS = programs_from_arguments()

RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"
ENTRY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix"
UNIT = "lattix-live-checker.service"
# The package's per-user unit, enabled for every user.
DISABLE_USER_UNIT = "--quiet --global disable lattix.service"
CONFIRMATION = "Norvane Lattix Service를 제거하시겠습니까?"
COMPLETION = "Norvane Lattix Service는 완전히 제거되었습니다."
NOT_COMPLETE = "Norvane Lattix Service를 완전히 제거하지 못했습니다."
INSTALLED = ("ObLattixService", "LattixService", "LattixService.sig", "RootCA.crt")


class BridgeInstallation(Installation):
    """The bridge in programs/Norvane/Lattix with its uninstaller beside it."""

    def __init__(self):
        super().__init__(PROGRAMS)

    def _lay_out(self):
        super()._lay_out()
        self.folder = self.program_files / "Norvane" / "Lattix"
        for name in ("ObLattixService", "LattixService"):
            self.install_program(self.folder / name)
        for name in ("LattixService.sig", "RootCA.crt", "readme.txt"):
            self.write(self.folder / name)
        self.uninstaller = self.uninstaller_copy(self.folder)
        self.import_reg(rf"""
[HKEY_CURRENT_USER\{RUN}]
"LattixService"="{self.folder}/LattixService"
"Other"="/usr/bin/other"

[HKEY_LOCAL_MACHINE\{RUN}]
"LattixService"="{self.program_files}/Elsewhere/LattixService"

[HKEY_USERS\.DEFAULT\{RUN}]
"LattixService"="{self.folder}/LattixService"
"Other"="kept"

[HKEY_CURRENT_USER\{ENTRY}]
"DisplayName"="Norvane Lattix"

[HKEY_CURRENT_USER\{ENTRY}\Details]
"Size"=dword:00000010

[HKEY_LOCAL_MACHINE\{ENTRY}]
"DisplayName"="Norvane Lattix"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Another Product]
"DisplayName"="Another"

[HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\lattix]
"Reference"="abc"

[HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\lattix\Programs\LattixService]
"Digest"="def"

[HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\mirelle]
@="list:dex"
""")


class SilentRemoval(unittest.TestCase):
    def setUp(self):
        self.bridge = self.enterContext(BridgeInstallation())

    def test_removes_the_bridge_and_ends_exactly_its_programs(self):
        bridge = self.bridge
        folder = bridge.folder
        companion = bridge.start(folder / "ObLattixService")
        services = [bridge.start(folder / "LattixService") for _ in range(2)]
        # The same file in a folder spelled with other capitals is the same program on Windows.
        other_case = bridge.start(bridge.program_files / "norvane" / "LATTIX" / "LattixService")
        elsewhere = bridge.start(bridge.program_files / "Elsewhere" / "LattixService")
        neighbour = bridge.start(folder / "LattixServiceHelper")
        bridge.set_service("loaded", "active", unit_file=True)

        bridge.run(bridge.uninstaller, " /SILENCE ")

        for process in [companion, *services, other_case]:
            ended(self, process)
        running(self, elsewhere)
        running(self, neighbour)

        self.assertEqual(bridge.service_calls(), [
            f"show --property=LoadState --value {UNIT}",
            f"show --property=ActiveState --value {UNIT}",
            f"stop --no-block {UNIT}",
            f"show --property=ActiveState --value {UNIT}",
            f"show --property=ActiveState --value {UNIT}",
            f"show --property=LoadState --value {UNIT}",
            f"disable {UNIT}",
            "daemon-reload",
            DISABLE_USER_UNIT,
        ])
        self.assertFalse((bridge.units / UNIT).exists())

        for hive in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
            self.assertIsNone(bridge.value(rf"{hive}\{RUN}", "LattixService"))
            self.assertFalse(bridge.key_exists(rf"{hive}\{ENTRY}"))
        self.assertIsNone(bridge.value(rf"HKEY_USERS\.DEFAULT\{RUN}", "LattixService"))
        self.assertEqual(bridge.value(rf"HKEY_CURRENT_USER\{RUN}", "Other"), "/usr/bin/other")
        self.assertEqual(bridge.value(rf"HKEY_USERS\.DEFAULT\{RUN}", "Other"), "kept")
        self.assertFalse(bridge.key_exists(r"HKLM\Software\Norvane\Lattix\lattix"))
        self.assertEqual(bridge.value(r"HKLM\Software\Norvane\Lattix\mirelle"), "list:dex")
        self.assertTrue(bridge.key_exists(
            r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Another Product"))

        inside = str(folder) + "/"
        left = {path for path in bridge.files() if path.startswith(inside) and path != inside}
        self.assertEqual(left, {str(folder / "readme.txt"), str(folder / "LattixServiceHelper")})

    def test_installation_folder_comes_from_the_user_then_the_machine_then_the_uninstaller(self):
        # "long": a value of 260 units and more, which reads as empty.
        cases = [
            ("user", "machine", "user"),
            (None, "machine", "machine"),
            (None, None, "own"),
            ("long", "machine", "machine"),
            ("LattixService", "machine", "machine"),  # names no folder
        ]
        for user, machine, expected in cases:
            with self.subTest(user=user, machine=machine):
                bridge = self.enterContext(Installation(PROGRAMS))
                long_path = str(bridge.program_files / "/".join(["n" * 60] * 5) / "LattixService")
                folders = {name: bridge.program_files / name for name in ("user", "machine", "own")}
                for folder in folders.values():
                    bridge.write(folder / "RootCA.crt")
                uninstaller = bridge.uninstaller_copy(folders["own"])
                values = ""
                for hive, value in (("HKEY_CURRENT_USER", user), ("HKEY_LOCAL_MACHINE", machine)):
                    if value is not None:
                        path = (f"{folders[value]}/LattixService" if value in folders else
                                long_path if value == "long" else value)
                        values += f'[{hive}\\{RUN}]\n"LattixService"="{path}"\n\n'
                if values:
                    bridge.import_reg(values)

                bridge.run(uninstaller, "/s")

                for name, folder in folders.items():
                    self.assertEqual((folder / "RootCA.crt").exists(), name != expected, name)
                self.assertFalse(uninstaller.exists())

    def test_a_missing_or_stopped_service_does_not_hold_up_the_removal(self):
        bridge = self.bridge
        bridge.set_service("not-found")
        bridge.run(bridge.uninstaller, "/s")
        self.assertEqual(bridge.service_calls(),
                         [f"show --property=LoadState --value {UNIT}"] * 2 + [DISABLE_USER_UNIT])
        self.assertFalse(any((bridge.folder / name).exists() for name in INSTALLED))

        stopped = self.enterContext(BridgeInstallation())
        stopped.set_service("loaded", "inactive", unit_file=True)
        stopped.run(stopped.uninstaller, "/s")
        self.assertEqual(stopped.service_calls(), [
            f"show --property=LoadState --value {UNIT}",
            f"show --property=ActiveState --value {UNIT}",
            f"show --property=LoadState --value {UNIT}",
            f"disable {UNIT}",
            "daemon-reload",
            DISABLE_USER_UNIT,
        ])
        self.assertFalse((stopped.units / UNIT).exists())
        self.assertFalse(stopped.uninstaller.exists())


class DesktopIntegration(unittest.TestCase):
    """What the Linux package adds goes too: the user unit and its enablements, the autostart
    entries, the user's browser trust, identity files and registration. Neighbours stay."""

    NICKNAME = "Lattix local service"

    def certificate(self, folder, name):
        e2e.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                 "-subj", "/CN=" + name, "-keyout", folder / (name + ".key"), "-out", folder / (name + ".pem")])
        return folder / (name + ".pem")

    def nicknames(self, database):
        listed = e2e.run(["certutil", "-d", "sql:" + str(database), "-L"]).stdout
        return {nick for nick in (self.NICKNAME, "other") if nick in listed}

    def test_removes_the_package_desktop_integration_and_nothing_else(self):
        bridge = self.enterContext(BridgeInstallation())
        home, config, data = (Path(bridge.env[name])
                              for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"))
        user_autostart = config / "autostart"
        for folder in (bridge.user_units, bridge.autostart, user_autostart):
            for name in ("lattix.service", "lattix.desktop", "other.service", "other.desktop"):
                bridge.write(folder / name)
        wants = config / "systemd" / "user" / "default.target.wants"
        wants.mkdir(parents=True)
        for name in ("lattix.service", "other.service"):
            (wants / name).symlink_to(bridge.user_units / name)

        identity = data / "lattix" / "identity"
        for name in ("lattix-cert.pem", "lattix-key.pem"):
            bridge.write(identity / name)
        bridge.import_reg(rf"""
[HKEY_CURRENT_USER\Software\Norvane\Lattix\lattix]
"CertificateFile"="{identity}/lattix-cert.pem"
"PrivateKeyFile"="{identity}/lattix-key.pem"

[HKEY_CURRENT_USER\Software\Norvane\Lattix\mirelle]
@="list:dex"
""")
        database = home / ".pki" / "nssdb"
        database.mkdir(parents=True)
        e2e.run(["certutil", "-d", "sql:" + str(database), "-N", "--empty-password"])
        for nickname, name in ((self.NICKNAME, "ours"), ("other", "theirs")):
            e2e.run(["certutil", "-d", "sql:" + str(database), "-A", "-t", "C,,", "-n",
                     nickname, "-i", self.certificate(bridge.root, name)])

        bridge.run(bridge.uninstaller, "/s")

        for folder in (bridge.user_units, bridge.autostart, user_autostart):
            self.assertEqual(sorted(path.name for path in folder.iterdir()),
                             ["lattix.desktop", "other.desktop", "other.service"]
                             if folder == bridge.user_units else
                             ["lattix.service", "other.desktop", "other.service"], folder)
        self.assertEqual([path.name for path in wants.iterdir()], ["other.service"])
        self.assertFalse(identity.exists())
        self.assertFalse(bridge.key_exists(r"HKCU\Software\Norvane\Lattix\lattix"))
        self.assertEqual(bridge.value(r"HKCU\Software\Norvane\Lattix\mirelle"), "list:dex")
        self.assertEqual(self.nicknames(database), {"other"})


class FailedStep(unittest.TestCase):
    """A step that fails leaves the run not complete: exit code 1, the not-complete text instead
    of the completion text, and the uninstaller kept to run again."""

    def setUp(self):
        self.bridge = self.enterContext(BridgeInstallation())
        # A folder where the unit file should be: not even root can remove it as a unit file.
        self.bridge.set_service("loaded", "inactive")
        (self.bridge.units / UNIT).mkdir()

    def assert_the_rest_removed(self):
        self.assertIsNone(self.bridge.value(rf"HKEY_CURRENT_USER\{RUN}", "LattixService"))
        self.assertFalse(any((self.bridge.folder / name).exists() for name in INSTALLED))
        self.assertTrue(self.bridge.uninstaller.exists())

    def test_a_machine_hive_that_is_no_safe_file_is_not_read_and_leaves_the_run_not_complete(self):
        for kind in UNSAFE_HIVES:
            with self.subTest(kind=kind):
                bridge = self.enterContext(BridgeInstallation())
                hive = bridge.plant_unsafe_hive(kind)
                before = os.lstat(hive)
                bridge.run(bridge.uninstaller, "/s", timeout=20, expect=1)
                after = os.lstat(hive)
                self.assertEqual((after.st_mode, after.st_size, after.st_ino),
                                 (before.st_mode, before.st_size, before.st_ino))
                self.assertTrue(bridge.uninstaller.exists())

    def test_silent_run_ends_with_not_complete(self):
        self.bridge.run(self.bridge.uninstaller, "/s", expect=1)
        self.assert_the_rest_removed()

    def test_interactive_run_says_it_is_not_complete(self):
        env = {k: v for k, v in self.bridge.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        shown = self.bridge.run("script", "-qec", shlex.quote(str(self.bridge.uninstaller)), "/dev/null",
                                env=env, input="y\n\n", expect=1).stdout
        self.assertIn("Lattix Service UnInstall\r\n" + NOT_COMPLETE, shown)
        self.assertNotIn(COMPLETION, shown)
        self.assert_the_rest_removed()


class WithoutRootRights(unittest.TestCase):
    """Run by an ordinary user, the uninstaller removes the user's own part as that user, then
    asks pkexec for itself with the machine-part switch alone: nothing of the user's settings
    reaches root, and no program the user named is run."""

    def setUp(self):
        if os.geteuid() != 0:
            skip_needs_root(self, "to run the uninstaller as another user")
        self.bridge = self.enterContext(BridgeInstallation())
        self.bridge.set_service("loaded", "active", unit_file=True)
        self.service = self.bridge.start(self.bridge.folder / "LattixService")
        # The user's own store and settings; the machine's hive stays root's.
        for name in ("HKCU.reg", ""):
            os.chown(self.bridge.registry / name, NOBODY, NOBODY)
        self.traps = Traps(self.bridge)

    def run_as_nobody(self, pkexec, expect):
        env = dict(self.bridge.env, PATH=pkexec.path, DISPLAY=":42", **self.traps.settings)
        return e2e.run(FakePkexec.as_nobody([self.bridge.uninstaller, "/s"]), env=env, expect=expect,
                       timeout=RUN_TIMEOUT)

    def machine_state(self):
        return ({name: text for name, text in self.bridge.hives().items() if name != "HKCU.reg"},
                self.bridge.files())

    def test_users_part_as_the_user_then_pkexec_for_the_machine_part_alone(self):
        pkexec = FakePkexec(self.bridge, answer=0)
        before = self.machine_state()
        self.run_as_nobody(pkexec, expect=0)

        self.assertEqual(pkexec.asked(), [str(self.bridge.uninstaller), "--machine-part"])
        self.traps.assert_untouched(self)
        # The user's part is done: the user's own values and autostart entry are gone.
        self.assertIsNone(self.bridge.value(rf"HKEY_CURRENT_USER\{RUN}", "LattixService"))
        self.assertFalse(self.bridge.key_exists(rf"HKEY_CURRENT_USER\{ENTRY}"))
        self.assertFalse(self.traps.autostart_entry.exists())
        # The machine's part waits for root: nothing of it was done as the user.
        self.assertEqual(self.machine_state(), before)
        running(self, self.service)
        self.assertEqual(self.bridge.service_calls(), [])

    def test_elevation_refused_or_failed_leaves_the_machine_and_is_not_complete(self):
        # 126: the user dismissed the password question; 127: not allowed; 1: the elevated run
        # left something.
        for answer in (126, 127, 1):
            with self.subTest(answer=answer):
                pkexec = FakePkexec(self.bridge, answer=answer, folder=f"tools-{answer}")
                before = self.machine_state()
                self.run_as_nobody(pkexec, expect=1)
                self.assertEqual(pkexec.asked(), [str(self.bridge.uninstaller), "--machine-part"])
                self.assertEqual(self.machine_state(), before)
                self.assertTrue(self.bridge.uninstaller.exists())
                running(self, self.service)
        self.traps.assert_untouched(self)

    def test_the_machine_part_refuses_to_run_without_root(self):
        e2e.run(FakePkexec.as_nobody([self.bridge.uninstaller, "--machine-part"]), env=self.bridge.env,
                expect=1, timeout=RUN_TIMEOUT)
        running(self, self.service)


MACHINE_PART_SCRIPT = """
set -eu
scratch=$1 hives=$2 after=$3; shift 3
# /etc becomes an overlay whose changes live in a tmpfs, and the user unit folder a tmpfs: the
# machine's own files are never touched.
mount -t tmpfs tmpfs "$scratch"
mkdir "$scratch/up" "$scratch/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$scratch/up,workdir=$scratch/work" /etc
mount -t tmpfs tmpfs /usr/lib/systemd/user
mkdir -p /etc/lattix /etc/xdg/autostart
cp "$hives/HKLM.reg" "$hives/HKU.reg" /etc/lattix/
echo "[Service]" > /etc/systemd/system/lattix-live-checker.service
echo "[Service]" > /usr/lib/systemd/user/lattix.service
echo "[Desktop Entry]" > /etc/xdg/autostart/lattix.desktop
code=0
"$@" || code=$?
cp /etc/lattix/HKLM.reg /etc/lattix/HKU.reg "$after/"
for path in /etc/systemd/system/lattix-live-checker.service /usr/lib/systemd/user/lattix.service \
            /etc/xdg/autostart/lattix.desktop; do
  [ -e "$path" ] && echo "$path" >> "$after/left"
done
exit "$code"
"""


class MachinePartAsRoot(unittest.TestCase):
    """The elevated copy as pkexec starts it: root, PKEXEC_UID set, the user's settings leaked
    into its environment. It takes none of them: the machine's hive is /etc/lattix, the unit and
    autostart folders the system's, systemctl the one in PATH; and it removes the machine's
    part. It runs in a mount namespace of its own where /etc is an overlay."""

    def setUp(self):
        if os.geteuid() != 0:
            skip_needs_root(self, "to run the machine part as root")
        if e2e.run(["unshare", "-m", "true"], expect=None).returncode != 0:
            self.skipTest("no private mount namespace here")
        self.bridge = self.enterContext(BridgeInstallation())
        self.traps = Traps(self.bridge)

    def test_takes_nothing_of_the_users_and_removes_the_machines_part(self):
        bridge = self.bridge
        bridge.set_service("loaded", "active")
        services = [bridge.start(bridge.folder / "LattixService") for _ in range(2)]
        # The machine's value names the installation; the user's (which root never reads) names
        # a folder of the user's choosing.
        chosen = bridge.write(bridge.program_files / "Chosen" / "RootCA.crt").parent
        bridge.import_reg(rf"""
[HKEY_LOCAL_MACHINE\{RUN}]
"LattixService"="{bridge.folder}/LattixService"

[HKEY_CURRENT_USER\{RUN}]
"LattixService"="{chosen}/LattixService"
""")
        users_hive = (bridge.registry / "HKCU.reg").read_bytes()
        trap_registry = self.traps.folder / "registry"
        trap_registry.mkdir()
        (trap_registry / "HKLM.reg").write_bytes((bridge.registry / "HKLM.reg").read_bytes())
        after = bridge.root / "after"
        after.mkdir()
        scratch = bridge.root / "scratch"
        scratch.mkdir()
        script = bridge.write(bridge.root / "machine-part.sh", MACHINE_PART_SCRIPT)

        env = {name: value for name, value in os.environ.items()
               if name.endswith("SAN_OPTIONS")}
        env.update(self.traps.settings, LATTIX_REGISTRY_DIR=str(trap_registry),
                   PATH=f"{bridge.root}:/usr/sbin:/usr/bin:/sbin:/bin", HOME="/root",
                   USER="root", LOGNAME="root", LANG="C.UTF-8", PKEXEC_UID=str(NOBODY))
        e2e.run(["unshare", "-m", "--propagation", "private", "sh", script, scratch, bridge.registry, after,
                 bridge.uninstaller, "--machine-part"], env=env, timeout=RUN_TIMEOUT)

        self.traps.assert_untouched(self, also={"registry"})
        self.assertEqual((trap_registry / "HKLM.reg").read_bytes(),
                         (bridge.registry / "HKLM.reg").read_bytes())
        self.assertEqual((bridge.registry / "HKCU.reg").read_bytes(), users_hive)
        self.assertFalse((after / "left").exists(), (after / "left").read_text()
                         if (after / "left").exists() else "")
        self.assertIn(DISABLE_USER_UNIT, bridge.service_calls())
        # The machine's hives as root left them in its /etc.
        self.assertIsNone(bridge.value(rf"HKEY_LOCAL_MACHINE\{RUN}", "LattixService", registry=after))
        self.assertFalse(bridge.key_exists(rf"HKEY_LOCAL_MACHINE\{ENTRY}", registry=after))
        self.assertFalse(bridge.key_exists(r"HKLM\Software\Norvane\Lattix\lattix", registry=after))
        self.assertIsNone(bridge.value(rf"HKEY_USERS\.DEFAULT\{RUN}", "LattixService",
                                       registry=after))
        for process in services:
            ended(self, process)
        self.assertFalse(any((bridge.folder / name).exists() for name in INSTALLED))
        self.assertFalse(bridge.uninstaller.exists())
        self.assertTrue((chosen / "RootCA.crt").exists())


class Interactive(unittest.TestCase):
    """Runs that ask first: with no display the question goes to the terminal, if any."""

    def setUp(self):
        self.bridge = self.enterContext(BridgeInstallation())
        self.env = {k: v for k, v in self.bridge.env.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.service = self.bridge.start(self.bridge.folder / "LattixService")
        self.before = (self.bridge.hives(), self.bridge.files())

    def assert_nothing_changed(self):
        self.assertEqual((self.bridge.hives(), self.bridge.files()), self.before)
        self.assertTrue(self.bridge.uninstaller.exists())
        self.assertEqual(self.bridge.service_calls(), [])
        running(self, self.service)

    def on_terminal(self, answers):
        """Runs the uninstaller on a terminal of its own, typing answers; returns the exit code
        and what the terminal showed."""
        done = self.bridge.run("script", "-qec", shlex.quote(str(self.bridge.uninstaller)), "/dev/null",
                               env=self.env, input=answers, expect=None)
        return done.returncode, done.stdout

    def test_without_display_or_terminal_the_question_counts_as_declined(self):
        for arguments in ([], ["/s x"], ["/sil"], ["-s"]):
            with self.subTest(arguments=arguments):
                self.bridge.run("setsid", "-w", self.bridge.uninstaller, *arguments, env=self.env)
                self.assert_nothing_changed()

    def test_no_on_the_terminal_changes_nothing(self):
        code, shown = self.on_terminal("n\n")
        self.assertEqual(code, 0)
        self.assertIn("Lattix Service UnInstall\r\n" + CONFIRMATION, shown)
        self.assertNotIn(COMPLETION, shown)
        self.assert_nothing_changed()

    def test_yes_on_the_terminal_removes_and_reports(self):
        code, shown = self.on_terminal("y\n\n")
        self.assertEqual(code, 0)
        self.assertIn(CONFIRMATION, shown)
        self.assertIn("Lattix Service UnInstall\r\n" + COMPLETION, shown)
        ended(self, self.service)
        self.assertFalse(self.bridge.uninstaller.exists())
        self.assertFalse(any((self.bridge.folder / name).exists() for name in INSTALLED))


if __name__ == "__main__":
    unittest.main(verbosity=2)
