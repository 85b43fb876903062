#!/usr/bin/env python3
"""Browser test of the demo: the demo page in headless Chromium against the real service.

The plug-in AMdexMain and the stand-in library AMdexApp are installed into a private
program-files folder and registered, with their digest, in a private registry; the service runs
with a fresh identity whose certificate is trusted through the NSS database of a private HOME.
A driver page (driver.html) works the demo page in a frame and reports what it saw.

Scenarios:
  demo        versions, echo, SHA-256, a callback with an asynchronous result, the tab close;
              then lattix.js alone: parallel calls, and pending calls rejected on a refusal
  no-service  no service is running: the page must say so clearly

Run it through tests/support/run-isolated: the service's ports and instance lock are then the
test's own.
"""

import argparse
import contextlib
import hashlib
import http.server
import json
import os
import shutil
import sys
import threading
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402


class PageServer:
    """Serves the demo page and the driver on a loopback port and collects the driver's report."""

    def __init__(self, web_dir, driver_dir):
        self.report = None
        self.reported = threading.Event()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def translate_path(self, path):
                path = path.split("?", 1)[0]
                if path.startswith("/driver/"):
                    return os.path.join(driver_dir, os.path.basename(path))
                return os.path.join(web_dir, os.path.basename(path) or "index.html")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path == "/report":
                    server.report = json.loads(body.decode("utf-8"))
                    server.reported.set()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)


def install_demo(bin_dir, root, env):
    """Program files, registry entry and identity of a demo installation under root."""
    dex = os.path.join(env["LATTIX_PROGRAM_FILES"], "Talvora", "dex")
    os.makedirs(dex)
    for name in ("AMdexMain.so", "AMdexApp.so"):
        shutil.copy2(os.path.join(bin_dir, name), os.path.join(dex, name))
    reg = os.path.join(bin_dir, "lattix-reg")
    entry = e2e.run([reg, "module-entry", "mirelle", "talvora", os.path.join(dex, "AMdexMain.so")],
                    env=env).stdout.strip()
    e2e.run([reg, "add", "HKCU\\Software\\Norvane\\Lattix\\mirelle", "--default", "--string", entry],
            env=env)
    identity = os.path.join(root, "identity")
    e2e.run([os.path.join(bin_dir, "lattix-identity"), "create", identity], env=env)
    return os.path.join(identity, "lattix-cert.pem")


def trust_certificate(home, certificate):
    nssdb = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(os.path.join(home, ".pki", "nssdb"))
    e2e.run(["certutil", "-d", nssdb, "-N", "--empty-password"])
    e2e.run(["certutil", "-d", nssdb, "-A", "-t", "P,,", "-n", "lattix", "-i", certificate])


def check(results, name, ok, detail=""):
    results.append((name, bool(ok), detail))


def evaluate(scenario, report, version):
    results = []
    if report is None:
        check(results, "the driver reported", False, "no report within the time limit")
        return results
    check(results, "the driver finished", "error" not in report, report.get("error", ""))
    if scenario == "no-service":
        check(results, "the page reports the failure to connect", report.get("state") == "failed"
              and "No Lattix service answered" in report.get("status", ""), report.get("status"))
        return results

    versions = report.get("versions", {})
    check(results, "connected", str(report.get("status", "")).startswith("connected to 127.0.0.1:"),
          report.get("status"))
    check(results, "bridge version", versions.get("daemon") == version, versions.get("daemon"))
    check(results, "plug-in version", versions.get("dex") == version, versions.get("dex"))
    check(results, "echo returns the text unchanged", report.get("echo") == report.get("echoInput"),
          repr(report.get("echo")))
    expected = hashlib.sha256(report.get("shaInput", "").encode("utf-8")).hexdigest()
    check(results, "SHA-256 digest", report.get("sha") == expected,
          f"{report.get('sha')} (expected {expected})")
    callback = str(report.get("callback", ""))
    check(results, "the registered callback receives the asynchronous result",
          callback.startswith("onDexResult: ") and '"text":"first result"' in callback, callback)
    after = str(report.get("afterClose", ""))
    check(results, "after the tab closed, a new page of that tab registers anew and is reached",
          after.startswith("onSecondPage: ") and '"text":"after close' in after, after)
    inputs = report.get("parallelInputs", [])
    expected = [hashlib.sha256(text.encode("utf-8")).hexdigest() for text in inputs]
    check(results, "parallel calls each get their own reply",
          inputs and report.get("parallelDigests") == expected, report.get("parallelDigests"))
    check(results, "a refused request rejects every pending call and is reported",
          report.get("strangerOutcomes") == ["refused", "refused"] and report.get("strangerRefused"),
          f"{report.get('strangerOutcomes')}, refused event: {report.get('strangerRefused')}")
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--web", required=True, help="folder of the demo page")
    parser.add_argument("--version", required=True, help="the stamped product version")
    parser.add_argument("--scenario", choices=["demo", "no-service"], default="demo")
    parser.add_argument("--timeout", type=float, default=120, help="seconds for the driver")
    args = parser.parse_args()
    print("isolation:", os.environ.get("LATTIX_ISOLATION", "none"))

    driver_dir = os.path.dirname(os.path.abspath(__file__))
    with e2e.temporary_folder("lattix_demo_test.") as root:
        try:
            report = drive(args, root, driver_dir)
        except AssertionError as failure:
            print("FAIL:", failure)
            report = None
        print("driver steps:")
        for step in (report or {}).get("steps", []):
            print("   ", step)
        results = evaluate(args.scenario, report, args.version)
        for name, ok, detail in results:
            print(f"{'PASS' if ok else 'FAIL'}: {name}" + (f": {detail}" if detail else ""))
        failed = [r for r in results if not r[1]]
        if failed:
            for name in ("service.log", "chromium.log"):
                path = root / name
                if path.exists():
                    print(f"--- {name} (last lines)")
                    print("".join(path.read_text(errors="replace").splitlines(True)[-40:]))
        return 1 if failed else 0


def drive(args, root, driver_dir):
    """The driver's report of the scenario, or None when it sent none in time."""
    env = e2e.isolated_environment(root)
    with contextlib.ExitStack() as running:
        if args.scenario == "demo":
            certificate = install_demo(args.bin, str(root), env)
            trust_certificate(env["HOME"], certificate)
            running.enter_context(e2e.Service([os.path.join(args.bin, "LattixService")], env,
                                              root / "service.log"))
        server = PageServer(os.path.abspath(args.web), driver_dir)
        running.callback(server.close)
        url = (f"http://127.0.0.1:{server.port}/driver/driver.html"
               f"?scenario={args.scenario}&tabid=demo-test-tab")
        with e2e.Started([
            "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + str(root / "chromium"), url,
        ], env=env, log=root / "chromium.log"):
            with contextlib.suppress(AssertionError):  # no report: evaluate() says so
                e2e.wait_until(server.reported.is_set, args.timeout, "the driver's report")
        return server.report


if __name__ == "__main__":
    sys.exit(main())
