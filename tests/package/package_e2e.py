#!/usr/bin/env python3
"""The Debian package, installed and removed for real on this machine (as root).

  package_e2e.py PACKAGE.deb

A temporary user with a Chromium database and a Firefox profile installs it through sudo's
SUDO_USER, as `sudo apt install ./lattix_*.deb` would: the layout, the user unit (systemd-analyze
verify), the autostart entry, the service's reference file, the registry entries, the global
enablement and the user's identity and browser trust are checked; the installed service runs as
that user and answers lattix-status; then the package is purged and nothing of it may be left,
neither on the machine nor in the user's home. Run it through tests/support/run-isolated: the
service's ports and instance lock are then the test's own.
"""

import os
import pwd
import shutil
import sys
from pathlib import Path
from xml.etree import ElementTree

sys.dont_write_bytecode = True  # nothing written into the source tree (this runs as root)
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

FOLDER = Path("/opt/Norvane/Lattix")
PROGRAMS = ("LattixService", "UnInstallLattixLocal", "lattix-identity", "lattix-reg",
            "lattix-status", "lattix-session-start")
TOOLS = ("lattix-identity", "lattix-reg", "lattix-status")
UNIT = Path("/usr/lib/systemd/user/lattix.service")
AUTOSTART = Path("/etc/xdg/autostart/lattix.desktop")
GLOBAL_LINK = Path("/etc/systemd/user/default.target.wants/lattix.service")
HIVE = Path("/etc/lattix/HKLM.reg")
POLICY = Path("/usr/share/polkit-1/actions/com.norvane.lattix.uninstall.policy")
SDK = (Path("/usr/include/lattix/plugin.h"), Path("/usr/share/cmake/LattixPluginSDK"),
       Path("/usr/share/pkgconfig/lattix-plugin.pc"))
NICKNAME = "Lattix local service"
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
ENTRY_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane_Lattix"
TIMEOUT = 120
VERSION = [None]  # the package's, read from it


def run(command, check=True, **kwargs):
    return e2e.run(command, expect=0 if check else None, timeout=TIMEOUT, **kwargs)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class TestUser:
    """A user of its own, its home in the test's folder, with the browsers' databases."""

    def __init__(self, work):
        self.name = "lattixpkg%d" % os.getpid()
        self.home = work / "home"
        run(["useradd", "--create-home", "--home-dir", str(self.home), "--shell", "/bin/sh",
             self.name])
        self.uid = pwd.getpwnam(self.name).pw_uid

    def prepare(self, work):
        # The service's sockets go here rather than into a folder of the uid under /tmp.
        self.runtime = work / "run"
        self.runtime.mkdir(mode=0o700)
        os.chown(self.runtime, self.uid, -1)
        self.own = []
        self.chromium = self.home / ".pki" / "nssdb"
        firefox = self.home / ".mozilla" / "firefox"
        self.firefox = firefox / "test.default"
        for folder in (self.chromium, self.firefox):
            self.as_user(["mkdir", "-p", str(folder)])
            self.as_user(["certutil", "-d", "sql:" + str(folder), "-N", "--empty-password"])
        self.as_user(["sh", "-c", 'printf "[Profile0]\\nName=test\\nIsRelative=1\\nPath=test.default\\n"'
                      ' > "$0"', str(firefox / "profiles.ini")])

    def plant_own_enablement(self):
        """What the user could have made: an enablement of their own and a copied entry."""
        config = self.home / ".config"
        self.own = [config / "systemd/user/default.target.wants/lattix.service",
                    config / "autostart/lattix.desktop"]
        self.as_user(["mkdir", "-p", str(self.own[0].parent), str(self.own[1].parent)])
        self.as_user(["ln", "-s", str(UNIT), str(self.own[0])])
        self.as_user(["cp", str(AUTOSTART), str(self.own[1])])

    def env(self):
        return {"HOME": str(self.home), "PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "LANG": "C.UTF-8",
                "LATTIX_RUNTIME_DIR": str(self.runtime),
                "LATTIX_ISOLATION": os.environ.get("LATTIX_ISOLATION", "")}

    def as_user(self, command, check=True):
        return run(["runuser", "-u", self.name, "--", "env", "-i",
                    *("%s=%s" % item for item in self.env().items()), *command], check=check)

    def start_service(self, log):
        return e2e.Service(["runuser", "-u", self.name, "--", "env", "-i",
                            *("%s=%s" % item for item in self.env().items()), str(FOLDER / "LattixService")],
                           None, log)

    def trusted_in(self, database):
        done = self.as_user(["certutil", "-d", "sql:" + str(database), "-L"], check=False)
        return NICKNAME in done.stdout

    def close(self):
        run(["userdel", "--remove", self.name], check=False)


def installed():
    return run(["dpkg-query", "-W", "-f=${Status}", "lattix"], check=False).stdout == \
        "install ok installed"


def check_installation(user):
    for program in PROGRAMS:
        path = FOLDER / program
        expect(path.is_file() and os.access(path, os.X_OK), "not an installed program: %s" % path)
    for tool in TOOLS:
        link = Path("/usr/bin") / tool
        expect(link.resolve() == FOLDER / tool, "%s does not lead to the program folder" % link)
    # The shipped program matches its reference file, the way the module host checks it.
    run(["sha256sum", "--quiet", "-c", "LattixService.sig"], cwd=FOLDER)
    expect("LattixService" in (FOLDER / "LattixService.sig").read_text(), "reference names no program")
    expect(b".debug_info" not in (FOLDER / "LattixService").read_bytes(), "LattixService not stripped")
    # The plug-in SDK, found where vendors' builds look for it.
    expect(all(path.exists() for path in SDK), "SDK files missing: %s" % [str(p) for p in SDK if not p.exists()])
    expect((SDK[1] / "LattixPluginSDKConfig.cmake").is_file(), "no CMake package file in %s" % SDK[1])
    expect(run(["pkg-config", "--exists", "lattix-plugin"], check=False).returncode == 0,
           "pkg-config does not find lattix-plugin")

    verify = run(["systemd-analyze", "verify", str(UNIT)], check=False)
    expect(verify.returncode == 0 and not verify.stderr.strip(),
           "systemd-analyze verify: %s%s" % (verify.stdout, verify.stderr))
    unit = UNIT.read_text()
    expect("ExecStart=%s/LattixService\n" % FOLDER in unit, "unit starts another program:\n" + unit)
    expect(GLOBAL_LINK.resolve() == UNIT, "the unit is not enabled for every user")

    entry = dict(line.split("=", 1) for line in AUTOSTART.read_text().splitlines()
                 if "=" in line and not line.startswith("#"))
    expect(entry.get("Type") == "Application", "autostart entry: %r" % entry)
    expect(entry.get("Exec") == str(FOLDER / "lattix-session-start"), "autostart Exec: %r" % entry)
    if shutil.which("desktop-file-validate"):
        run(["desktop-file-validate", str(AUTOSTART)])

    # pkexec runs the uninstaller's elevated part under this action, and only that program.
    action = ElementTree.parse(POLICY).getroot().find("action")
    expect(action is not None and action.get("id") == "com.norvane.lattix.uninstall",
           "no uninstall action in %s" % POLICY)
    paths = [note.text for note in action.findall("annotate")
             if note.get("key") == "org.freedesktop.policykit.exec.path"]
    expect(paths == [str(FOLDER / "UnInstallLattixLocal")], "polkit action runs %r" % paths)

    reg = str(FOLDER / "lattix-reg")
    value = run([reg, "query", RUN_KEY, "-v", "LattixService"]).stdout.strip()
    expect(value == str(FOLDER / "LattixService"), "Run value: %r" % value)
    uninstall = run([reg, "query", ENTRY_KEY, "-v", "UninstallString"]).stdout.strip()
    expect(uninstall == str(FOLDER / "UnInstallLattixLocal"), "UninstallString: %r" % uninstall)

    # The installing user: an identity of their own, trusted by both browsers.
    identity = user.home / ".local" / "share" / "lattix" / "identity"
    expect((identity / "lattix-cert.pem").is_file() and (identity / "lattix-key.pem").is_file(),
           "no identity made for the installing user")
    expect((identity / "lattix-key.pem").stat().st_uid == user.uid, "the key is not the user's")
    expect(user.trusted_in(user.chromium), "Chromium's database does not trust the service")
    expect(user.trusted_in(user.firefox), "the Firefox profile does not trust the service")


def check_status(user, work):
    with user.start_service(work / "service.out") as service:
        status = user.as_user(["lattix-status"], check=False)
        print(status.stdout)
        expect(status.returncode == 0, "lattix-status: exit %d\n%s%s" % (status.returncode,
                                                                         status.stdout, status.stderr))
        port = str(service.port)
        expect(port in status.stdout and VERSION[0] in status.stdout,
               "lattix-status names neither port %s nor version %s" % (port, VERSION[0]))


def others_with_lattix_data(user):
    """Accounts of people (and root) other than the test's own that hold the bridge's data: the
    removal cleans every person's account, so the test must not run where it would touch one."""
    found = []
    for account in pwd.getpwall():
        if account.pw_name == user or not (account.pw_uid == 0 or 1000 <= account.pw_uid < 65534):
            continue
        home = Path(account.pw_dir)
        found += [str(home / path) for path in (".config/lattix", ".local/share/lattix")
                  if (home / path).exists()]
    return found


def check_nothing_left(user):
    left = [str(path) for path in (FOLDER, UNIT, AUTOSTART, GLOBAL_LINK, HIVE.parent, POLICY, *SDK,
                                   *(Path("/usr/bin") / tool for tool in TOOLS), *user.own)
            if os.path.lexists(path)]
    expect(not left, "left on the machine: %s" % left)
    expect(not user.trusted_in(user.chromium), "Chromium's database still trusts the service")
    expect(not user.trusted_in(user.firefox), "the Firefox profile still trusts the service")
    mine = [str(path) for path in (user.home / ".local" / "share" / "lattix",
                                   user.home / ".config" / "lattix")
            if path.exists()]
    expect(not mine, "left in the user's home: %s" % mine)


def main():
    if len(sys.argv) != 2:
        print("usage: package_e2e.py PACKAGE.deb")
        return 2
    package = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("FAIL: installing a package needs root; run it with sudo")
        return 1
    if installed():
        print("FAIL: lattix is installed on this machine already; the test would replace it")
        return 1
    VERSION[0] = run(["dpkg-deb", "-f", package, "Version"]).stdout.strip()
    touched = others_with_lattix_data(None)
    if touched:
        print("FAIL: removing the package would clean these accounts' bridge data too: %s" % touched)
        return 1
    with e2e.temporary_folder("lattix-package-") as work:
        os.chmod(work, 0o755)
        return install_run_and_remove(package, work)


def install_run_and_remove(package, work):
    user = None
    try:
        user = TestUser(work)
        user.prepare(work)
        env = dict(os.environ, SUDO_USER=user.name, SUDO_UID=str(user.uid),
                   DEBIAN_FRONTEND="noninteractive")
        run(["dpkg", "-i", package], env=env)
        check_installation(user)
        print("PASS: installed layout, unit, autostart entry, reference file, registry, user setup")
        check_status(user, work)
        print("PASS: the installed service answers lattix-status")

        # Installed again over itself (dpkg's upgrade path): the user keeps the same identity.
        key = user.home / ".local/share/lattix/identity/lattix-key.pem"
        before = key.read_bytes()
        run(["dpkg", "-i", package], env=env)
        check_installation(user)
        expect(key.read_bytes() == before, "a reinstallation replaced the user's identity")
        print("PASS: reinstalled over itself; the user's identity and trust stay")

        user.plant_own_enablement()
        run(["dpkg", "--remove", "lattix"], env=env)
        check_nothing_left(user)
        run(["dpkg", "--purge", "lattix"], env=env)
        check_nothing_left(user)
        expect(not installed(), "still installed after the purge")
        print("PASS: removed, then purged; nothing left on the machine or in the user's home")
        return 0
    except (AssertionError, OSError) as failure:
        print("FAIL:", failure)
        return 1
    finally:
        if installed():
            run(["dpkg", "--purge", "lattix"], check=False)
        if user is not None:
            user.close()


if __name__ == "__main__":
    sys.exit(main())
