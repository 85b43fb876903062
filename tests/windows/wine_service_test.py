#!/usr/bin/env python3
"""LattixService.exe under Wine, served to Linux-side pages.

The Windows programs run in the build's Wine prefix ($LATTIX_WINEPREFIX) with a registry of the
test's own (LATTIX_REGISTRY_DIR). lattix-reg.exe registers the test plug-in DLL for
talvora/mirelle and lattix-identity.exe writes the built-in certificate; then a Python page and
headless Chromium (trusting that certificate through its NSS database) talk to the service:
echo, a plug-in call, the version answer byte for byte, a callback from a plug-in thread, a
killed module host replaced, end-module, and a clean stop that leaves no module host behind.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import browser_test  # noqa: E402  (the page, its server and the result it reports)
from page_socket import PageSocket  # noqa: E402
from wine_session import WineSession, windows_path  # noqa: E402

TAB = "browser-tab"
ORIGIN = "https://shop.example"


def request(request_id, fname=None, **fields):
    message = {"cmd": "native", "id": request_id, "tabid": TAB, "module": "dex", "origin": ORIGIN,
               "callback": "cb", "exfunc": {"fname": fname or "hello", "args": []}}
    message.update(fields)
    return json.dumps(message)


class Check:
    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))
        else:
            print("PASS:", what)

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s %s" % (what, detail))
        else:
            print("PASS:", what)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--service", "--reg-tool", "--identity-tool", "--plugin", "--version"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    prefix = os.environ["LATTIX_WINEPREFIX"]

    work = tempfile.mkdtemp(prefix="lattix-wine-")
    check = Check()
    service = None
    try:
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="",
                   LATTIX_REGISTRY_DIR=os.path.join(work, "registry"),
                   LATTIX_TEST_PLUGIN_LOG=windows_path(os.path.join(work, "plugin.log")))

        def wine(*argv, timeout=60):
            return subprocess.run(["wine", *argv], env=env, capture_output=True, text=True, timeout=timeout)

        entry = wine(args.reg_tool, "module-entry", "mirelle", "talvora", windows_path(args.plugin))
        if entry.returncode != 0 or not entry.stdout.strip():
            raise AssertionError("lattix-reg module-entry: %r" % entry)
        added = wine(args.reg_tool, "add", "HKLM\\Software\\Norvane\\Lattix\\mirelle", "--default",
                     "--string", entry.stdout.strip())
        if added.returncode != 0:
            raise AssertionError("lattix-reg add: %r" % added)
        cert = os.path.join(work, "builtin-cert.pem")
        made = wine(args.identity_tool, "builtin-cert", windows_path(cert))
        if made.returncode != 0 or not os.path.exists(cert):
            raise AssertionError("lattix-identity builtin-cert: %r" % made)

        log_path = os.path.join(work, "service.out")
        service_log = open(log_path, "w+")
        service = subprocess.Popen(["wine", args.service], env=env, stdout=service_log,
                                   stderr=subprocess.STDOUT, start_new_session=True)

        def listening_port():
            service_log.seek(0)
            for line in service_log.read().splitlines():
                if line.startswith("Listening on 127.0.0.1:"):
                    return int(line.rsplit(":", 1)[1])
            return None

        if not browser_test.wait_for(lambda: listening_port() is not None or service.poll() is not None, 60):
            raise AssertionError("the service did not start listening")
        port = listening_port()
        if port is None:
            raise AssertionError("the service ended: exit code %s" % service.poll())

        # A module host starts slowly under Wine on a loaded machine: a reply may take a while.
        page = PageSocket(port, cert, origin=ORIGIN, timeout=60)
        page.send(request("1", echo=True))
        echo = json.loads(page.receive())["response"]
        check.equal("echo answered", (echo["id"], echo["status"], echo["reply"]["reply"]["reply"].get("echo")),
                    ("1", "TRUE", True))

        page.send(request("2"))
        call = json.loads(page.receive())["response"]
        check.equal("plug-in call", (call["id"], call["status"], call["reply"]["reply"]["reply"]),
                    ("2", "TRUE", {"fname": "hello"}))

        page.send(json.dumps({"init": "get_versions", "id": "3", "tabid": TAB, "m": "dex", "origin": ORIGIN}))
        check.equal("version answer", page.receive(),
                    '{"get_versions": true, "id": "3", "tabid": "%s", "daemon":"%s","ex":"",'
                    '"m":[{"name":"dex","version":"%s"}]}' % (TAB, args.version, args.version))

        page.send(request("4", cmd="setcallback"))
        registered = json.loads(page.receive())["response"]
        check.equal("callback registered", registered["status"], "TRUE")
        page.send(request("5", "callback_thread"))
        first, second = json.loads(page.receive()), json.loads(page.receive())
        check.equal("callback from a plug-in thread, then the reply",
                    (first["response"]["id"], first["response"]["callback"], second["response"]["id"]),
                    ("setcallback", "cb", "5"))

        def host_pid(request_id):
            page.send(request(request_id, "pid"))
            answer = json.loads(page.receive())["response"]
            if answer["status"] != "TRUE":
                return None
            return int(answer["reply"]["reply"]["reply"]["pid"])

        def next_host_pid(old, label):
            deadline = time.monotonic() + 30
            number = 0
            while time.monotonic() < deadline:
                number += 1
                pid = host_pid("%s-%d" % (label, number))
                if pid is not None and pid != old:
                    return pid
                time.sleep(0.5)
            return None

        first_host = host_pid("6")
        killed = wine("taskkill", "/f", "/pid", str(first_host))
        check.equal("taskkill /f of the module host", killed.returncode, 0)
        second_host = next_host_pid(first_host, "after-kill")
        check.true("a killed module host is replaced", second_host is not None)

        ended = wine(args.service, "-e/talvora.mirelle")
        check.equal("end-module exit code", ended.returncode, 0)
        check.true("end-module: the next request gets a new host",
                   next_host_pid(second_host, "after-end") is not None)
        page.close()

        browser_result = run_chromium(port, cert, work)
        replies = [json.loads(text)["response"] for text in browser_result.get("replies", [])]
        check.equal("Chromium: echo and plug-in call",
                    [(r["id"], r["status"]) for r in replies] if "error" not in browser_result else browser_result,
                    [("1", "TRUE"), ("2", "TRUE")])

        # The clean stop: Ctrl+C reaches the service as its console control event.
        os.kill(service.pid, signal.SIGINT)
        try:
            code = service.wait(30)
        except subprocess.TimeoutExpired:
            code = None
        check.equal("stop: exit code", code, 0)
        listed = wine("tasklist")
        check.true("stop: no module host left", "LattixService.exe" not in listed.stdout, listed.stdout)
    except (AssertionError, ConnectionError, OSError, subprocess.SubprocessError, KeyError, ValueError) as failure:
        check.failures.append("%s: %s" % (type(failure).__name__, failure))
    finally:
        if service is not None and service.poll() is None:
            os.killpg(service.pid, signal.SIGKILL)
            service.wait()
        if check.failures and os.path.exists(os.path.join(work, "service.out")):
            print("--- service output ---\n" + open(os.path.join(work, "service.out")).read())
        WineSession(work).close()  # the test's registry hives in the prefix
        shutil.rmtree(work, ignore_errors=True)
    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


def run_chromium(port, cert, work):
    """Headless Chromium on a page that sends an echo and a plug-in call; what the page saw."""
    home = os.path.join(work, "home")
    for folder in ("home", "profile", "tmp"):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
    env = dict(os.environ, HOME=home, TMPDIR=os.path.join(work, "tmp"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    nssdb = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(os.path.join(home, ".pki", "nssdb"))
    browser_test.run(["certutil", "-d", nssdb, "-N", "--empty-password"], env)
    browser_test.run(["certutil", "-d", nssdb, "-A", "-t", "P,,", "-n", "lattix", "-i", cert], env)
    results = browser_test.Results()
    server = browser_test.serve_page(port, results)
    chromium = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + os.path.join(work, "profile"),
         "http://127.0.0.1:%d/page.html" % server.server_address[1]],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if not results.event.wait(90):
            return {"error": "the page reported nothing"}
        return results.value
    finally:
        server.shutdown()
        os.killpg(chromium.pid, signal.SIGTERM)
        try:
            chromium.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(chromium.pid, signal.SIGKILL)
            chromium.wait()


if __name__ == "__main__":
    sys.exit(main())
