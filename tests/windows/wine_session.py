"""Windows programs under Wine for one test: the build's prefix ($LATTIX_WINEPREFIX), a registry
of the test's own (LATTIX_REGISTRY_DIR) that goes when the test ends, and paths as Wine names
them (drive Z: is the Linux root)."""

import os
import subprocess

RUN_TIMEOUT = 60  # seconds for one program run


def windows_path(path):
    return "Z:" + os.path.abspath(str(path)).replace("/", "\\")


class WineSession:
    def __init__(self, work_folder, display=""):
        """display: the X display the programs' windows go to; none by default."""
        registry = os.path.join(str(work_folder), "registry")
        self.env = dict(os.environ, WINEPREFIX=os.environ["LATTIX_WINEPREFIX"], WINEDEBUG="-all",
                        DISPLAY=display, LATTIX_REGISTRY_DIR=registry)
        # Where the test's hives live in the prefix's registry ("\" and "/" as "_").
        self.hives_key = "HKCU\\Software\\Lattix\\Test hives\\" + registry.replace("/", "_").replace("\\", "_")

    def start(self, *argv):
        return subprocess.Popen(["wine", *map(str, argv)], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def run(self, *argv, stdin=None, timeout=RUN_TIMEOUT):
        return subprocess.run(["wine", *map(str, argv)], env=self.env, input=stdin,
                              capture_output=True, timeout=timeout)

    def close(self):
        env = {k: v for k, v in self.env.items() if k != "LATTIX_REGISTRY_DIR"}
        subprocess.run(["wine", "reg", "delete", self.hives_key, "/f"], env=env,
                       capture_output=True, timeout=RUN_TIMEOUT)
