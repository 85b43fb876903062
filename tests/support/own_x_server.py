"""Runs the calling test script again under an X server of its own (xvfb-run), once."""

import os
import signal
import subprocess
import sys

MARKER = "LATTIX_OWN_X_SERVER"


def rerun_on_own_x_server(timeout):
    """Outside the server: runs this script again inside one and exits with its exit code,
    ending the server and everything under it after timeout seconds. Inside: returns."""
    if os.environ.get(MARKER) == "1":
        return
    os.environ[MARKER] = "1"
    # -noreset: the server keeps its key map when its last client leaves.
    server = subprocess.Popen(["xvfb-run", "-a", "-s", "-noreset -screen 0 1280x1024x24",
                               sys.executable, *sys.argv], start_new_session=True)
    try:
        sys.exit(server.wait(timeout=timeout))
    except subprocess.TimeoutExpired:
        os.killpg(server.pid, signal.SIGKILL)  # the X server and the tests with it
        server.wait()
        sys.exit("timed out")
