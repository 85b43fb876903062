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
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, env):
    return subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout.strip()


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

    work = tempfile.mkdtemp(prefix="lattix-client-")
    try:
        for folder in ("home", "run", "registry"):
            os.makedirs(os.path.join(work, folder))
        env = dict(os.environ, HOME=os.path.join(work, "home"),
                   LATTIX_RUNTIME_DIR=os.path.join(work, "run"),
                   LATTIX_REGISTRY_DIR=os.path.join(work, "registry"))
        entry = run([args.reg_tool, "module-entry", "mirelle", "talvora", args.plugin], env)
        run([args.reg_tool, "add", "HKLM\\Software\\Norvane\\Lattix\\mirelle", "--default", "--string", entry], env)
        certificate = run([args.identity_tool, "create", os.path.join(work, "identity")], env)
        env.update(NODE_EXTRA_CA_CERTS=certificate, LATTIX_SERVICE=args.service,
                   LATTIX_WEB_DIR=os.path.abspath(args.web), LATTIX_TEST_WORK=work)
        # Every wait in the tests has its own limit; the whole run has ctest's.
        return subprocess.run([args.node, "--test", "--test-reporter=tap",
                               os.path.join(HERE, "client.test.mjs")], env=env).returncode
    except subprocess.CalledProcessError as failure:
        print("FAIL:", failure, failure.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
