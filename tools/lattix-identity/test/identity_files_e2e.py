"""lattix-identity create, as an installer runs it: the private key is owner-only even under an
open umask, and a link planted at a file's name is replaced, never written through."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PROGRAM = os.path.abspath(sys.argv.pop(1))
RUN_TIMEOUT = 60

KEY = "lattix-key.pem"
CERT = "lattix-cert.pem"


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class CreateIdentity(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="lattix-identity-")
        self.addCleanup(temp.cleanup)
        self.root = Path(temp.name)
        self.folder = self.root / "identity"
        self.folder.mkdir()
        self.sentinel = self.root / "sentinel"
        self.sentinel.write_text("sentinel")
        self.sentinel.chmod(0o644)
        self.env = dict(os.environ, LATTIX_REGISTRY_DIR=str(self.root / "registry"))

    def create(self):
        return subprocess.run([PROGRAM, "create", str(self.folder)], env=self.env,
                              preexec_fn=lambda: os.umask(0), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)

    def test_files_get_their_modes_and_links_at_their_names_are_not_followed(self):
        # What is at the key's and the certificate's names before the run.
        cases = {
            "nothing": lambda path: None,
            "an old file": lambda path: path.write_text("old"),
            "a link to a file": lambda path: path.symlink_to(self.sentinel),
            "a link to nowhere": lambda path: path.symlink_to(self.root / "planted"),
        }
        for name, plant in cases.items():
            with self.subTest(planted=name):
                for file in (KEY, CERT):
                    path = self.folder / file
                    if os.path.lexists(path):
                        path.unlink()
                    plant(path)

                done = self.create()
                self.assertEqual(done.returncode, 0, done.stderr.decode())

                key, cert = self.folder / KEY, self.folder / CERT
                self.assertFalse(key.is_symlink() or cert.is_symlink())
                self.assertEqual(mode(key), 0o600)
                self.assertEqual(mode(cert), 0o644)
                self.assertTrue(key.read_text().startswith("-----BEGIN RSA PRIVATE KEY-----"))
                self.assertTrue(cert.read_text().startswith("-----BEGIN CERTIFICATE-----"))
                self.assertEqual(self.sentinel.read_text(), "sentinel")
                self.assertEqual(mode(self.sentinel), 0o644)
                self.assertFalse(os.path.lexists(self.root / "planted"))
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [CERT, KEY])


if __name__ == "__main__":
    unittest.main(verbosity=2)
