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
import contextlib
import itertools
import json
import os
import signal
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "browser"))
import browser_test  # noqa: E402  (the page, its server and the result it reports)
import lattix_e2e as e2e  # noqa: E402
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
    check = Check()
    with e2e.temporary_folder("lattix-wine-") as work:
        wine = WineSession(work)
        try:
            with contextlib.ExitStack() as running:
                running.callback(wine.close)  # the test's registry hives in the prefix
                drive(args, work, wine, running, check)
        except (AssertionError, ConnectionError, OSError, KeyError, ValueError) as failure:
            check.failures.append("%s: %s" % (type(failure).__name__, failure))
        if check.failures and (work / "service.out").exists():
            print("--- service output ---\n" + (work / "service.out").read_text(errors="replace"))
    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


def drive(args, work, wine, running, check):
    """The service under Wine, its pages, its module hosts and its stop, checked."""
    wine.env["LATTIX_TEST_PLUGIN_LOG"] = windows_path(work / "plugin.log")
    entry = wine.run(args.reg_tool, "module-entry", "mirelle", "talvora", windows_path(args.plugin)).stdout.strip()
    if not entry:
        raise AssertionError("lattix-reg module-entry printed no entry")
    wine.run(args.reg_tool, "add", "HKLM\\Software\\Norvane\\Lattix\\mirelle", "--default", "--string", entry)
    cert = work / "builtin-cert.pem"
    wine.run(args.identity_tool, "builtin-cert", windows_path(cert))
    if not cert.exists():
        raise AssertionError("lattix-identity builtin-cert wrote no certificate")

    service = running.enter_context(e2e.Service(["wine", args.service], wine.env, work / "service.out",
                                                listen_timeout=60))
    # A module host starts slowly under Wine on a loaded machine: a reply may take a while.
    page = PageSocket(service.port, str(cert), origin=ORIGIN, timeout=60)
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
        """The pid of a module host other than old, or None when none answers within 30 s."""
        numbers = itertools.count(1)

        def new_pid():
            pid = host_pid("%s-%d" % (label, next(numbers)))
            if pid is not None and pid != old:
                return pid
            time.sleep(0.5)  # a host may be starting under Wine: ask again in a while
            return None
        try:
            return e2e.wait_until(new_pid, 30, "a new module host")
        except AssertionError:
            return None

    first_host = host_pid("6")
    killed = wine.run("taskkill", "/f", "/pid", str(first_host), expect=None)
    check.equal("taskkill /f of the module host", killed.returncode, 0)
    second_host = next_host_pid(first_host, "after-kill")
    check.true("a killed module host is replaced", second_host is not None)

    ended = wine.run(args.service, "-e/talvora.mirelle", expect=None)
    check.equal("end-module exit code", ended.returncode, 0)
    check.true("end-module: the next request gets a new host",
               next_host_pid(second_host, "after-end") is not None)
    page.close()

    browser_result = run_chromium(service.port, str(cert), work)
    replies = [json.loads(text)["response"] for text in browser_result.get("replies", [])]
    check.equal("Chromium: echo and plug-in call",
                [(r["id"], r["status"]) for r in replies] if "error" not in browser_result else browser_result,
                [("1", "TRUE"), ("2", "TRUE")])

    # The clean stop: Ctrl+C reaches the service as its console control event. The module hosts
    # are looked for before the service's process group is cleared.
    service.send_signal(signal.SIGINT)
    try:
        code = service.wait(30)
    except AssertionError:
        code = None
    check.equal("stop: exit code", code, 0)
    listed = wine.run("tasklist", expect=None)
    check.true("stop: no module host left", "LattixService.exe" not in listed.stdout, listed.stdout)


def run_chromium(port, cert, work):
    """Headless Chromium on a page that sends an echo and a plug-in call; what the page saw."""
    folder = work / "chromium"
    env = e2e.isolated_environment(folder)
    nssdb = "sql:" + os.path.join(env["HOME"], ".pki", "nssdb")
    os.makedirs(os.path.join(env["HOME"], ".pki", "nssdb"))
    e2e.run(["certutil", "-d", nssdb, "-N", "--empty-password"], env=env)
    e2e.run(["certutil", "-d", nssdb, "-A", "-t", "P,,", "-n", "lattix", "-i", cert], env=env)
    results = browser_test.Results()
    server = browser_test.serve_page(port, results)
    try:
        with e2e.Started(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                          "--no-first-run", "--disable-background-networking", "--disable-component-update",
                          "--disable-sync", "--user-data-dir=" + str(folder / "profile"),
                          "http://127.0.0.1:%d/page.html" % server.server_address[1]], env=env):
            try:
                e2e.wait_until(results.event.is_set, 90, "the page's report")
            except AssertionError:
                return {"error": "the page reported nothing"}
            return results.value
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
