"""AMdex driven by parameter strings: exit codes and the files left behind (no display)."""

import contextlib
import os
import stat
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from amdex_sandbox import Sandbox, normalized, special  # noqa: E402
from fake_root import run_at_fake_root  # noqa: E402
from root_tests import skip_needs_root  # noqa: E402

PROGRAM = None

# {w}: the working folder (ddir), {t}: the target folder (tdir), {f}: the folder holding both.
BASE = {"work/a.txt": "A", "work/b.txt": "B", "work/c.txt": "C", "elsewhere.txt": "keep"}
SAME = None  # the files afterwards are the files before
SAVE_ABC = "cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=a.txt_F_b.txt_F_c.txt"

# name, arguments, files before (beside BASE), exit code, files afterwards
CASES = [
    ("no pair at all", ["hello", "world"], {}, 2, SAME),
    ("no arguments", [], {}, 2, SAME),
    ("unknown cmd", ["cmd=copyfile_P_ddir={w}_P_tdir={t}_P_fi=a.txt"], {}, 2, SAME),
    ("cmd is case-sensitive", ["cmd=SaveFile_P_ddir={w}_P_tdir={t}_P_fi=a.txt"], {}, 2, SAME),
    ("missing cmd", ["ddir={w}_P_tdir={t}_P_fi=a.txt"], {}, 2, SAME),
    ("missing cmd and tdir", ["ddir={w}_P_fi=a.txt"], {}, 2, SAME),
    ("savefile without fi", ["cmd=savefile_P_ddir={w}_P_tdir={t}"], {}, 3, SAME),
    ("savefile with an empty fi", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi="], {}, 3, SAME),
    ("three names into a new folder chain, sources kept",
     ["cmd=savefile_P_ddir={w}_P_tdir={t}/deep_P_fi=a.txt_F_b.txt_F_c.txt"], {}, 0,
     {**BASE, "target/deep/a.txt": "A", "target/deep/b.txt": "B", "target/deep/c.txt": "C"}),
    ("an existing longer target is replaced exactly", [SAVE_ABC],
     {"target/a.txt": "a much longer old content"}, 0,
     {**BASE, "target/a.txt": "A", "target/b.txt": "B", "target/c.txt": "C"}),
    # b.txt cannot be written (a folder has its name). Only what the run wrote goes: the sources
    # lie outside the helper's work folder, and target/c.txt was there before and never written.
    ("second of three writes fails: what the run wrote goes", [SAVE_ABC],
     {"work/keep.txt": "K", "target/b.txt/": None, "target/c.txt": "old"}, 7,
     {**BASE, "work/keep.txt": "K", "target/b.txt/": None, "target/c.txt": "old"}),
    ("target folder with two separators in a row",
     ["cmd=savefile_P_ddir={w}_P_tdir={f}//target_P_fi=a.txt"], {}, 6, SAME),
    ("target folder below a file", ["cmd=savefile_P_ddir={w}_P_tdir={w}/a.txt/sub_P_fi=a.txt"], {}, 6, SAME),
    ("= and _P_ encoded twice survive in folders and names",
     ["cmd=savefile_P_ddir={f}/in%253Dx%255FP%255Fy_P_tdir={t}_P_fi=n%253D1.txt"],
     {"in=x_P_y/n=1.txt": "N"}, 0, {**BASE, "in=x_P_y/n=1.txt": "N", "target/n=1.txt": "N"}),
    ("= encoded once breaks its pair", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=a%3Db.txt"], {}, 3, SAME),
    ("_P_ encoded once cuts the value short",
     ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=a.txt%5FP%5Fjunk"], {}, 0, {**BASE, "target/a.txt": "A"}),
    ("a name without a dot", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=README"], {"work/README": "R"}, 0,
     {**BASE, "work/README": "R", "target/README": "R"}),
    ("a percent escape at the very end", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=b%2Etx%74"], {}, 0,
     {**BASE, "target/b.txt": "B"}),
    ("a % followed by one character stays", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=x+%4"],
     {"work/x+%4": "X"}, 0, {**BASE, "work/x+%4": "X", "target/x+%4": "X"}),
    ("arguments are joined with blanks", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=my", "file.txt"],
     {"work/my file.txt": "M"}, 0, {**BASE, "work/my file.txt": "M", "target/my file.txt": "M"}),
    ("a missing source is copied as an empty file", ["cmd=savefile_P_ddir={w}_P_tdir={t}_P_fi=none"], {}, 0,
     {**BASE, "target/none": ""}),
    ("deletefile with a list leaves ddir alone",
     ["cmd=deletefile_P_ddir={w}_P_tdir={t}_P_fi=a.txt_F_b.txt_F_gone.txt"],
     {"target/a.txt": "1", "target/b.txt": "2", "target/other": "3"}, 0, {**BASE, "target/other": "3"}),
    ("deletefile without a list removes the target tree", ["cmd=deletefile_P_ddir={w}_P_tdir={t}"],
     {"target/x/y/z": "1", "target/top": "2", "target/empty/": None}, 0, BASE),
    ("Save dialog without a display counts as cancelled",
     ["cmd=savefile_P_ddir={w}_P_tdir=_P_fi=a.txt_F_b.txt"], {}, 4, SAME),
    ("Open dialog without a display: cancelled, old answer gone", ["cmd=getfile_P_ddir={w}"],
     {"work/getfile": "stale"}, 8, BASE),
    ("a dialog name that is not code page 949", ["cmd=savefile_P_ddir={w}_P_fi=%FF%FF.txt"], {}, 2, SAME),
]

# Names that would reach outside the folders; each one refuses the whole operation.
UNSAFE_NAMES = ["..", ".", "%2E%2E", "..%252Felsewhere.txt", "../a.txt", "sub/a.txt", "%2Fetc",
                "x%2500", "a.txt_F_", "a.txt_F__F_b.txt", "a.txt_F_.."]
UNSAFE_OPERATIONS = {
    "savefile into a folder": "cmd=savefile_P_ddir={w}_P_tdir={t}/deep_P_fi=",
    "savefile through the dialog": "cmd=savefile_P_ddir={w}_P_tdir=_P_fi=",
    "deletefile": "cmd=deletefile_P_ddir={w}_P_tdir={t}/deep_P_fi=",
}
UNSAFE_BEFORE = {"target/deep/": None, "target/a.txt": "T", "work/sub/a.txt": "S"}


def opens(path):
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        return True
    except OSError:
        return False


@contextlib.contextmanager
def sandbox():
    """A sandbox for the program under test, without a display, gone when the block ends."""
    with e2e.temporary_folder("amdex-") as root:
        box = Sandbox(PROGRAM, root)
        box.without_display()
        yield box


def skip_for_windows(test, why):
    if PROGRAM.lower().endswith(".exe"):
        test.skipTest(why)


class Parameters(unittest.TestCase):
    def check(self, arguments, before, code, after):
        with sandbox() as box:
            folders = {"w": box.path(box.files / "work"), "t": box.path(box.files / "target"),
                       "f": box.path(box.files)}
            box.fill({**BASE, **before})
            expected = box.tree() if after is SAME else normalized(after)
            got, stderr = box.run(*(box.separators(argument).format(**folders) for argument in arguments))
            self.assertEqual(got, code, stderr)
            self.assertEqual(box.tree(), expected)

    def test_table(self):
        for name, arguments, before, code, after in CASES:
            with self.subTest(name):
                self.check(arguments, before, code, after)

    def test_unsafe_names(self):
        for operation, prefix in UNSAFE_OPERATIONS.items():
            for name in UNSAFE_NAMES:
                with self.subTest(operation=operation, name=name):
                    self.check([prefix + name], UNSAFE_BEFORE, 2, SAME)

    def test_files_that_are_no_regular_files_fail_their_copy_without_hanging(self):
        skip_for_windows(self, "device files and FIFOs are POSIX forms")
        # /dev/zero never ends and a FIFO without a writer (or reader) never answers; either
        # one read or written whole would exhaust the memory or wait forever (the run's time
        # limit catches that). What was refused is never deleted.
        cases = (("/dev/zero as source", "work", lambda path: os.symlink("/dev/zero", path),
                  special("link", "/dev/zero")),
                 ("FIFO as source", "work", os.mkfifo, special("fifo")),
                 ("FIFO as target", "target", os.mkfifo, special("fifo")))
        for name, folder, make, shown in cases:
            with self.subTest(name):
                with sandbox() as box:
                    box.fill({**BASE, "target/": None})
                    make(box.files / folder / "special")
                    extra = {"work/special": "S"} if folder == "target" else {}
                    box.fill(extra)
                    got, stderr = box.run(SAVE_ABC.replace("c.txt", "special").format(
                        w=box.files / "work", t=box.files / "target"))
                    self.assertEqual(got, 7, stderr)
                    # The targets the run wrote go; the user's sources and the refused file stay.
                    self.assertEqual(box.tree(), normalized(
                        {**BASE, **extra, "target/": None, f"{folder}/special": shown}))
                    self.assertTrue(os.path.exists("/dev/zero"))

    def test_an_empty_folder_where_one_is_needed_refuses_the_run(self):
        skip_for_windows(self, "a root of the test's own needs a Linux mount namespace")
        # Joined to an empty folder, names land at the root ("/x", "/getfile"): the run is
        # refused before anything is touched there.
        runs = {
            "deletefile with a list": "cmd=deletefile_P_ddir=/tmp_P_tdir=_P_fi=x",
            "deletefile without a list": "cmd=deletefile_P_ddir=/tmp",
            "getfile": "cmd=getfile_P_ddir=_P_tdir=/tmp",
            "savefile into a folder": "cmd=savefile_P_ddir=_P_tdir=/target_P_fi=a.txt",
            "savefile through the dialog": "cmd=savefile_P_ddir=_P_tdir=_P_fi=a.txt",
        }
        with sandbox() as box:
            for name, argument in runs.items():
                with self.subTest(name):
                    result = run_at_fake_root(PROGRAM, [argument], box.env)
                    if result is None:
                        self.skipTest("no private mount namespace for a root of the test's own")
                    code, before, after = result
                    self.assertEqual(code, 2)
                    self.assertEqual(after, before)
                    self.assertIn("file x sentinel", after)
                    self.assertIn("file getfile stale", after)

    def test_a_failed_copy_removes_only_what_the_helper_owns(self):
        skip_for_windows(self, "device files and FIFOs are POSIX forms")
        # {d}: the helper's own work folder (dex_tmp), here inside the sandbox's files.
        # name, ddir, fi, files before (beside BASE), special entries before, files afterwards
        cases = [
            ("a FIFO in the work folder is refused and stays; the folder's own sources go",
             "{d}", "a.txt_F_fifo_F_c.txt", {"appdata/dex_tmp/a.txt": "A", "appdata/dex_tmp/c.txt": "C",
                                             "appdata/dex_tmp/keep.txt": "K"},
             {"appdata/dex_tmp/fifo": "fifo"},
             {"appdata/dex_tmp/keep.txt": "K", "target/": None}),
            ("a device in the work folder is refused and stays; the folder's own sources go",
             "{d}", "a.txt_F_zero", {"appdata/dex_tmp/a.txt": "A"}, {"appdata/dex_tmp/zero": "device"},
             {"appdata/dex_tmp/": None, "target/": None}),
            ("a device in a user's folder is refused and stays", "{f}/devices", "a.txt_F_zero",
             {"devices/a.txt": "A"}, {"devices/zero": "device"}, {"devices/a.txt": "A", "target/": None}),
            # "missing" copies as an empty file but cannot be written: a folder has its name.
            ("a user's document and a missing file: the document survives", "{w}", "a.txt_F_missing",
             {"target/missing/": None}, {}, {"target/missing/": None}),
            ("a link in the work folder to a user's document: both stay", "{d}", "doc_F_missing",
             {"target/missing/": None}, {"appdata/dex_tmp/doc": "link to elsewhere.txt"},
             {"target/missing/": None}),
        ]
        for name, ddir, fi, before, specials, after in cases:
            with self.subTest(name):
                with sandbox() as box:
                    box.env["XDG_DATA_HOME"] = str(box.files / "appdata")
                    box.fill({**BASE, "appdata/dex_tmp/": None, **before})
                    shown = {}
                    for relative, kind in specials.items():
                        path = box.files / relative
                        path.parent.mkdir(parents=True, exist_ok=True)
                        if kind == "fifo":
                            os.mkfifo(path)
                            shown[relative] = special("fifo")
                        elif kind == "device":
                            if os.geteuid() != 0:
                                skip_needs_root(self, "to make a device node")
                            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 5))  # as /dev/zero
                            shown[relative] = special("character device")
                            if not opens(path):
                                self.skipTest("the temporary folder's file system allows no devices")
                        else:
                            os.symlink(box.files / "elsewhere.txt", path)
                            shown[relative] = special("link", str(box.files / "elsewhere.txt"))
                    folders = {"w": box.files / "work", "f": box.files,
                               "d": box.files / "appdata" / "dex_tmp"}
                    argument = f"cmd=savefile_P_ddir={ddir}_P_tdir={{f}}/target_P_fi={fi}".format(**folders)
                    got, stderr = box.run(argument)
                    self.assertEqual(got, 7, stderr)
                    expected = {**BASE, "appdata/dex_tmp/": None, **after, **shown}
                    self.assertEqual(box.tree(), normalized(expected))

    def test_a_huge_sparse_source_is_copied_in_bounded_memory(self):
        skip_for_windows(self, "the file size limit of a run is a POSIX resource limit")
        # 64 GiB read whole would never fit in memory (the helper used to abort). The run may
        # write no file beyond 8 MiB, so the copy fails quickly after reading that much; its peak
        # memory shows whether it read in pieces (the bound leaves room for the sanitizer build's
        # own overhead). Nothing of 64 GiB is ever written to disk.
        with sandbox() as box:
            box.fill({"work/": None})
            with open(box.files / "work" / "huge", "wb") as huge:
                huge.truncate(64 << 30)
            argument = f"cmd=savefile_P_ddir={box.files / 'work'}_P_tdir={box.files / 'target'}_P_fi=huge"
            got, peak_kib = box.run_with_file_size_limit(8 << 20, argument)
            self.assertEqual(got, 7)
            self.assertLess(peak_kib, 128 << 10, "peak resident size in KiB")
            # The half-written target goes; the user's source stays.
            self.assertFalse((box.files / "target" / "huge").exists())
            self.assertEqual((box.files / "work" / "huge").stat().st_size, 64 << 30)

    def test_start_up_makes_the_work_folder(self):
        skip_for_windows(self, "the work folder is under the Wine user's application data")
        with sandbox() as box:
            self.assertEqual(box.run("hello")[0], 2)
            self.assertTrue((Path(box.env["XDG_DATA_HOME"]) / "dex_tmp").is_dir())
            self.assertEqual(box.run("hello")[0], 2)  # an existing folder is fine


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
