"""lattix-identity create, as an installer runs it: the private key is owner-only even under an
open umask, and a link planted at a file's name is replaced, never written through."""

import os
import stat
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))

KEY = "lattix-key.pem"
CERT = "lattix-cert.pem"


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class CreateIdentity(unittest.TestCase):
    def setUp(self):
        self.root = self.enterContext(e2e.temporary_folder("lattix-identity-"))
        self.folder = self.root / "identity"
        self.folder.mkdir()
        self.sentinel = self.root / "sentinel"
        self.sentinel.write_text("sentinel")
        self.sentinel.chmod(0o644)
        self.env = e2e.isolated_environment(self.root)

    def create(self):
        return e2e.run([PROGRAM, "create", self.folder], env=self.env, preexec_fn=lambda: os.umask(0))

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

                self.create()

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
