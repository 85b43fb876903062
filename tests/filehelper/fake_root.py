"""Runs AMdex with a root of its own: a private mount namespace where a scratch file system
(tmpfs) is the root, with the system's program folders (and /proc, which the sanitizers read)
bound in read-only, and a few files of the test's own at the top. Nothing of it outlives the
run: the namespace and its mounts die with it, so a run that reaches for "/x" only ever meets
the scratch root."""

import os

import lattix_e2e as e2e

RUN_TIMEOUT = 30  # seconds

# The root's own files before the run.
ROOT_FILES = {"x": "sentinel", "getfile": "stale", "a.txt": "A"}

SCRIPT = r'''
set -e
root=$1 programs=$2; shift 2
mount -t tmpfs fake-root "$root"
read_only() {
  mkdir -p "$2"; mount --rbind "$1" "$2"; mount -o remount,bind,ro "$2"
}
for entry in /usr /bin /sbin /lib /lib32 /lib64 /libx32 /etc /proc; do
  if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "$root$entry"
  elif [ -d "$entry" ]; then read_only "$entry" "$root$entry"; fi
done
read_only "$programs" "$root$programs"
mkdir -p "$root/tmp"
printf sentinel > "$root/x"; printf stale > "$root/getfile"; printf A > "$root/a.txt"
listing() {
  for f in "$root"/* "$root"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    if [ -f "$f" ] && [ ! -L "$f" ]; then echo "file ${f#$root/} $(cat "$f")"; else echo "entry ${f#$root/}"; fi
  done
}
listing
echo ---
set +e
chroot "$root" "$@" >/dev/null 2>&1
code=$?
set -e
listing
exit $code
'''

NAMESPACES = (["unshare", "--mount", "--propagation", "private"],
              ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"])


def usable_namespace():
    for command in NAMESPACES:
        probe = e2e.run([*command, "sh", "-c", "mount -t tmpfs probe /mnt 2>/dev/null || "
                         "mount -t tmpfs probe /tmp"], expect=None, timeout=RUN_TIMEOUT)
        if probe.returncode == 0:
            return command
    return None


def run_at_fake_root(program, arguments, env):
    """The exit code and the root's listing before and after one run, or None where no private
    mount namespace can be had."""
    namespace = usable_namespace()
    if namespace is None:
        return None
    program = os.path.abspath(program)
    # Were the scratch root still mounted here, its removal would not enter it (nor the system
    # folders bound into it) and would fail the test.
    with e2e.temporary_folder("amdex-root-") as root:
        done = e2e.run([*namespace, "sh", "-c", SCRIPT, "fake-root", root,
                        os.path.dirname(program), program, *arguments],
                       env=env, cwd="/", expect=None, timeout=RUN_TIMEOUT)
    before, separator, after = done.stdout.partition("---\n")
    if not separator:
        raise AssertionError("the fake root could not be made: " + done.stderr)
    return done.returncode, before.splitlines(), after.splitlines()
