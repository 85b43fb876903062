#!/usr/bin/env python3
"""Runs the Node tests of web/lattix.js (client.test.mjs) against the real LattixService.

Gives the tests a private registry with the test plug-in as the talvora/mirelle module, an
identity of their own (lattix-identity create), and Node's trust in that identity's certificate
through NODE_EXTRA_CA_CERTS, which Node reads only at start: hence this launcher. The tests start
and stop the service themselves. Run it through tests/support/run-isolated: the service's ports
and instance lock are then the test's own.

WebSockets come from the ws package in web/node_modules (scripts/test runs `npm ci` there).
"""

import argparse
import os
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_TIMEOUT = 240  # seconds for the whole Node run; each of its waits has a limit of its own


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--identity-tool", required=True)
    parser.add_argument("--reg-tool", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--node", default="node")
    args = parser.parse_args()
    print("isolation:", os.environ.get("LATTIX_ISOLATION", "none"), flush=True)
    if not os.path.isdir(os.path.join(args.web, "node_modules", "ws")):
        print("FAIL: %s has no node_modules/ws: run `npm ci` there (scripts/test does)" % args.web)
        return 1

    with e2e.temporary_folder("lattix-client-") as work:
        try:
            env = e2e.isolated_environment(work)
            entry = e2e.run([args.reg_tool, "module-entry", "mirelle", "talvora", args.plugin], env=env).stdout.strip()
            e2e.run([args.reg_tool, "add", "HKLM\\Software\\Norvane\\Lattix\\mirelle", "--default", "--string",
                     entry], env=env)
            certificate = e2e.run([args.identity_tool, "create", work / "identity"], env=env).stdout.strip()
            env.update(NODE_EXTRA_CA_CERTS=certificate, LATTIX_SERVICE=args.service,
                       LATTIX_WEB_DIR=os.path.abspath(args.web), LATTIX_TEST_WORK=str(work))
            tests = e2e.run([args.node, "--test", "--test-reporter=tap", os.path.join(HERE, "client.test.mjs")],
                            env=env, expect=None, timeout=NODE_TIMEOUT)
            print(tests.stdout + tests.stderr)
            return tests.returncode
        except AssertionError as failure:
            print("FAIL:", failure)
            return 1


if __name__ == "__main__":
    sys.exit(main())
