"""lattix-identity ensure, trust, untrust and remove, as the package's user unit and a user run
them: a fake HOME with real NSS databases (made by certutil) and a private registry."""

import os
import re
import shutil
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
NICKNAME = "Lattix local service"


def body(pem):
    """The base64 of the first certificate in pem, without line breaks."""
    match = re.search(r"-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----", pem, re.S)
    return "".join(match.group(1).split()) if match else None


class IdentityCommands(unittest.TestCase):
    def setUp(self):
        self.root = self.enterContext(e2e.temporary_folder("lattix-identity-trust-"))
        self.env = e2e.isolated_environment(self.root)
        # The data folder a user has by default, under HOME, and not made yet: the tool makes it.
        data = Path(self.env.pop("XDG_DATA_HOME"))
        data.rmdir()
        data.parent.rmdir()
        self.home = Path(self.env["HOME"])
        self.tmp = Path(self.env["TMPDIR"])
        self.registry = Path(self.env["LATTIX_REGISTRY_DIR"])
        self.user_folder = self.home / ".local/share/lattix/identity"

    def tool(self, *args, env=None, expect=0):
        return e2e.run([PROGRAM, *args], env=env or self.env, expect=expect)

    def certutil(self, folder, *args, expect=0):
        return e2e.run(["certutil", "-d", "sql:" + str(folder), *args], expect=expect)

    def make_database(self, folder):
        folder.mkdir(parents=True)
        self.certutil(folder, "-N", "--empty-password")
        return folder

    def browsers(self):
        """A Chromium home and one relative Firefox profile, both with databases."""
        chromium = self.make_database(self.home / ".pki/nssdb")
        firefox = self.home / ".mozilla/firefox"
        profile = self.make_database(firefox / "t1.default-esr")
        (firefox / "profiles.ini").write_text(
            "[Profile0]\nName=default-esr\nIsRelative=1\nPath=t1.default-esr\n")
        return chromium, profile

    def ours(self, folder):
        """Our certificate in the database (base64) and its trust column, or None."""
        named = self.certutil(folder, "-L", "-n", NICKNAME, "-a", expect=None)
        if named.returncode != 0:
            return None
        listing = self.certutil(folder, "-L").stdout
        flags = [line[len(NICKNAME):].strip() for line in listing.splitlines()
                 if line.startswith(NICKNAME + " ")]
        return body(named.stdout), flags

    def registered(self):
        hive = self.registry / "HKCU.reg"
        return hive.read_text() if hive.exists() else ""

    def test_ensure_makes_a_user_identity_once_and_keeps_one_that_loads(self):
        cert = Path(self.tool("ensure").stdout.strip())
        self.assertEqual(cert, self.user_folder / "lattix-cert.pem")
        self.assertTrue((self.user_folder / "lattix-key.pem").exists())
        self.assertIn(str(cert).replace("\\", "\\\\"), self.registered())
        original = cert.read_text()

        self.assertEqual(self.tool("ensure").stdout.strip(), str(cert))
        self.assertEqual(cert.read_text(), original)

        # A registered pair elsewhere that loads is kept as it is.
        other = self.root / "installation"
        self.tool("create", other)
        self.assertEqual(self.tool("ensure").stdout.strip(), str(other / "lattix-cert.pem"))

        # A registered key that no longer loads: a fresh identity in the user's folder.
        (other / "lattix-key.pem").write_text("broken")
        self.assertEqual(self.tool("ensure").stdout.strip(), str(cert))
        self.assertNotEqual(cert.read_text(), original)
        self.assertNotIn("installation", self.registered())

    def test_trust_and_untrust_in_every_found_database(self):
        chromium, profile = self.browsers()
        for identity in ("builtin", "registered"):
            with self.subTest(identity=identity):
                if identity == "registered":
                    cert = Path(self.tool("ensure").stdout.strip()).read_text()
                else:
                    cert = self.tool("builtin-cert").stdout
                done = self.tool("trust")
                self.assertEqual(done.stdout.splitlines(), [
                    "trusted in Chromium/Chrome: %s" % chromium,
                    "trusted in Firefox profile default-esr: %s" % profile])
                # The shared built-in identity is trusted, but not without a word.
                self.assertEqual("built-in identity" in done.stderr, identity == "builtin")
                for folder in (chromium, profile):
                    self.assertEqual(self.ours(folder), (body(cert), ["CP,,"]))
                # The built-in certificate's temporary file is gone again.
                self.assertEqual(list(self.tmp.iterdir()), [])

        undone = self.tool("untrust")
        self.assertEqual(undone.stdout.splitlines(), [
            "untrusted in Chromium/Chrome: %s" % chromium,
            "untrusted in Firefox profile default-esr: %s" % profile])
        for folder in (chromium, profile):
            self.assertIsNone(self.ours(folder))

    def test_no_database_a_broken_one_and_no_certutil(self):
        nothing = self.tool("trust")
        self.assertIn("no browser certificate database found", nothing.stdout)
        self.assertIn("start Chromium or Firefox once", nothing.stdout)
        self.assertFalse((self.home / ".pki").exists())

        chromium, profile = self.browsers()
        (profile / "cert9.db").write_bytes(b"not a database" * 100)
        partly = self.tool("trust", expect=1)
        lines = partly.stdout.splitlines()
        self.assertEqual(lines[0], "trusted in Chromium/Chrome: %s" % chromium)
        self.assertTrue(lines[1].startswith("could not trust in Firefox profile default-esr: "),
                        lines)

        empty_bin = self.root / "bin"
        empty_bin.mkdir()
        for command in ("trust", "untrust"):
            missing = self.tool(command, env=dict(self.env, PATH=str(empty_bin)), expect=1)
            self.assertIn("libnss3-tools", missing.stderr)

    def test_remove_untrusts_forgets_and_deletes_only_the_user_folder_files(self):
        chromium, profile = self.browsers()
        self.tool("ensure")
        # The registration now names files elsewhere: they are never deleted.
        other = self.root / "installation"
        self.tool("create", other)
        self.tool("trust")

        done = self.tool("remove")
        self.assertIn("untrusted in Chromium/Chrome: %s" % chromium, done.stdout)
        self.assertIn("untrusted in Firefox profile default-esr: %s" % profile, done.stdout)
        for folder in (chromium, profile):
            self.assertIsNone(self.ours(folder))
        self.assertNotIn("CertificateFile", self.registered())
        self.assertNotIn("PrivateKeyFile", self.registered())
        # The emptied folder goes with its parent <data>/lattix; the data folder stays.
        self.assertFalse(self.user_folder.parent.exists())
        self.assertTrue(self.user_folder.parent.parent.exists())
        self.assertEqual(sorted(p.name for p in other.iterdir()),
                         ["lattix-cert.pem", "lattix-key.pem"])

        # A file of someone else's in the folder keeps it; a link at our name is removed, not
        # followed.
        self.tool("ensure")
        (self.user_folder / "notes.txt").write_text("mine")
        (self.user_folder / "lattix-key.pem").unlink()
        (self.user_folder / "lattix-key.pem").symlink_to(other / "lattix-key.pem")
        self.tool("remove")
        self.assertEqual([p.name for p in self.user_folder.iterdir()], ["notes.txt"])
        self.assertTrue((other / "lattix-key.pem").exists())

        # The folder itself a link: nothing is deleted through it.
        shutil.rmtree(self.user_folder)
        target = self.root / "target"
        target.mkdir()
        (target / "lattix-key.pem").write_text("kept")
        self.user_folder.symlink_to(target)
        linked = self.tool("remove", expect=1)
        self.assertIn("is a link", linked.stdout)
        self.assertEqual((target / "lattix-key.pem").read_text(), "kept")


if __name__ == "__main__":
    if shutil.which("certutil") is None:
        sys.exit("certutil is missing: install libnss3-tools (scripts/setup)")
    unittest.main(verbosity=2)
