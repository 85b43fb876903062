#!/bin/sh
# isolate.sh COMMAND [ARGUMENTS...]
# Runs the command in a PID namespace of its own with its own /proc, so that the uninstallers
# under test, which end programs by name across the machine, see and end only the test's own
# programs; everything in the namespace dies with it. Without root, a user namespace maps the
# caller to root inside. Where neither is allowed, the command runs as it is.
isolated="unshare --pid --fork --mount-proc --kill-child"
if $isolated true 2>/dev/null; then
  exec $isolated sh -c '"$@"; exit $?' isolated "$@"
fi
if unshare --user --map-root-user --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  exec unshare --user --map-root-user --pid --fork --mount-proc --kill-child \
    sh -c '"$@"; exit $?' isolated "$@"
fi
echo "isolate.sh: no PID namespace available; running without isolation" >&2
exec "$@"
