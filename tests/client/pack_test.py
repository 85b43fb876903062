#!/usr/bin/env python3
"""The lattix.js npm package as a page developer gets it: `npm pack` of web/ into a temporary
folder, the tarball's list checked against the intended files, the tarball unpacked as
node_modules/lattix of a small project, and usage.ts type-checked against it by `tsc --noEmit`
(web/node_modules/.bin/tsc, installed by `npm ci`). Nothing is downloaded.
"""

import argparse
import json
import os
import shutil
import sys
import tarfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

TOOL_TIMEOUT = 100  # seconds for npm pack or tsc; the whole test has ctest's 120
EXPECTED = {"package/package.json", "package/lattix.js", "package/lattix.d.ts", "package/README.md"}

TSCONFIG = {
    "compilerOptions": {
        "strict": True,
        "noEmit": True,
        "target": "ES2022",
        "module": "NodeNext",
        "moduleResolution": "NodeNext",
        "lib": ["ES2022", "DOM"],
        "types": [],
        "skipLibCheck": False,
    },
    "files": ["usage.ts"],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--npm", default="npm")
    parser.add_argument("--usage", required=True)
    args = parser.parse_args()
    args.web = os.path.abspath(args.web)
    tsc = os.path.join(args.web, "node_modules", ".bin", "tsc")
    if not os.path.exists(tsc):
        print("FAIL: %s is missing: run `npm ci` in %s (scripts/test does)" % (tsc, args.web))
        return 1

    with e2e.temporary_folder("lattix-pack-") as work:
        try:
            return pack_and_check(args, tsc, str(work))
        except AssertionError as failure:
            print("FAIL:", failure)
            return 1


def pack_and_check(args, tsc, work):
    env = dict(os.environ, npm_config_cache=os.path.join(work, "npm-cache"),
               npm_config_update_notifier="false", npm_config_audit="false", npm_config_fund="false")
    packed = e2e.run([args.npm, "pack", "--json", "--ignore-scripts", "--pack-destination", work],
                     cwd=args.web, env=env, timeout=TOOL_TIMEOUT)
    tarball = os.path.join(work, json.loads(packed.stdout)[0]["filename"])
    with tarfile.open(tarball) as archive:
        names = set(archive.getnames())
        if names != EXPECTED:
            print("FAIL: the package holds %s; expected %s" % (sorted(names), sorted(EXPECTED)))
            return 1
        print("PASS: the package holds only", ", ".join(sorted(n[len("package/"):] for n in names)))
    project = os.path.join(work, "project")
    os.makedirs(os.path.join(project, "node_modules"))
    e2e.run(["tar", "-xzf", tarball, "-C", os.path.join(project, "node_modules")])
    os.rename(os.path.join(project, "node_modules", "package"), os.path.join(project, "node_modules", "lattix"))
    with open(os.path.join(project, "package.json"), "w") as f:
        json.dump({"name": "usage", "private": True, "type": "module"}, f)
    with open(os.path.join(project, "tsconfig.json"), "w") as f:
        json.dump(TSCONFIG, f)
    shutil.copy(args.usage, os.path.join(project, "usage.ts"))
    checked = e2e.run([tsc, "-p", project], cwd=project, expect=None, timeout=TOOL_TIMEOUT)
    if checked.returncode != 0:
        print("FAIL: tsc --noEmit on usage.ts against the packed package:\n" + checked.stdout + checked.stderr)
        return 1
    print("PASS: usage.ts type-checks against the packed package (tsc --noEmit)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
