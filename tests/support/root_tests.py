"""Tests that cannot run without root skip and say so. The test command, when it runs as root,
sets LATTIX_ROOT_TESTS=required: such a test must then run, and one that would skip fails
instead, so a check that should have run never passes unseen."""

import os


def skip_needs_root(test, why):
    """Skips the unittest test with "needs root: why", or fails it where root tests must run."""
    if os.environ.get("LATTIX_ROOT_TESTS") == "required":
        test.fail("needs root and should have run: " + why)
    test.skipTest("needs root: " + why)
