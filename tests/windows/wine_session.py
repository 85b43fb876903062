"""Windows programs under Wine for one test: the build's prefix ($LATTIX_WINEPREFIX), a registry
of the test's own (LATTIX_REGISTRY_DIR) that goes when the test ends, and paths as Wine names
them (drive Z: is the Linux root)."""

import os

import lattix_e2e as e2e

RUN_TIMEOUT = 60  # seconds for one program run


def windows_path(path):
    return "Z:" + os.path.abspath(str(path)).replace("/", "\\")


class WineSession:
    """The Windows programs keep their files in the prefix: the one place they take from the
    environment is the registry's. The rest of the environment stays this process's, TMPDIR
    above all: Wine keeps its server's socket there, and every program of the prefix must
    reach its one server."""

    def __init__(self, work_folder, display=""):
        """display: the X display the programs' windows go to; none by default."""
        registry = os.path.join(str(work_folder), "registry")
        self.env = dict(os.environ, WINEPREFIX=os.environ["LATTIX_WINEPREFIX"], WINEDEBUG="-all",
                        DISPLAY=display, LATTIX_REGISTRY_DIR=registry)
        # Where the test's hives live in the prefix's registry ("\" and "/" as "_").
        self.hives_key = "HKCU\\Software\\Lattix\\Test hives\\" + registry.replace("/", "_").replace("\\", "_")

    def start(self, *argv, log=None):
        """A program left running (lattix_e2e.Started); stop() ends it."""
        return e2e.Started(["wine", *argv], env=self.env, log=log)

    def run(self, *argv, stdin=None, timeout=RUN_TIMEOUT, expect=0):
        """A program run to its end, its exit code checked against expect (None: any)."""
        return e2e.run(["wine", *argv], env=self.env, input=stdin, expect=expect, timeout=timeout)

    def close(self):
        env = {k: v for k, v in self.env.items() if k != "LATTIX_REGISTRY_DIR"}
        e2e.run(["wine", "reg", "delete", self.hives_key, "/f"], env=env, expect=None,
                timeout=RUN_TIMEOUT)
