#!/usr/bin/env python3
"""Headless Chromium or Firefox against the real LattixService.

A page served by a local HTTP server opens wss://127.0.0.1:<port>/talvora/mirelle/Call, sends an
echo request and a call to the test plug-in, and reports what came back by fetching /result from
the same server. The browser trusts the service's certificate only through an NSS database in the
test's own HOME, never by ignoring certificate errors.

  --identity builtin     the built-in identity (lattix-identity builtin-cert)
  --identity fresh       an installation's own identity (lattix-identity create), registered in
                         the test's private registry
  --untrusted            the certificate is left out of the NSS database: the WebSocket must fail
  --trust-tool           the browser's database exists first (Firefox: made by its first start;
                         Chromium: made empty with certutil -N), the certificate gets in only
                         through `lattix-identity trust`: the page connects; after
                         `lattix-identity untrust` a new browser is refused
  --browser chromium     (default) Debian's chromium; the database is ~/.pki/nssdb, made by
                         certutil unless --trust-tool
  --browser firefox      Debian's firefox-esr with a test profile listed in the HOME's
                         profiles.ini; only with --trust-tool

The plug-in is registered for --vendor and --product (default talvora, mirelle) and called as
--module (default dex). --steps FILE replaces the echo and call with the requests in FILE, a JSON
list of {"request": {fields}, "expect": [messages]}: each request is the default one with the
fields put over it, sent once the previous step's messages have all come; the messages that come
for it must equal the expected ones, in any order (a callback message may overtake a reply).

Run it through tests/support/run-isolated: the service's ports and instance lock are then the
test's own.
"""

import argparse
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

PAGE = """<!doctype html>
<html><body><script>
const report = (result) => fetch('/result?' + new URLSearchParams({r: JSON.stringify(result)}));
const origin = location.origin;
const request = (fields) => JSON.stringify(Object.assign(
    {cmd: 'native', tabid: 'browser-tab', module: %(module)s, origin: origin, callback: 'cb',
     exfunc: {fname: 'hello', args: []}}, fields));
const steps = %(steps)s;
const replies = [];
let step = 0;
let awaited = 0;
const ws = new WebSocket('wss://127.0.0.1:%(port)d/%(vendor)s/%(product)s/Call');
const next = () => {
  if (step === steps.length) return report({replies: replies});
  awaited = steps[step].messages;
  ws.send(request(steps[step++].request));
};
ws.onopen = next;
ws.onmessage = (event) => {
  replies.push(event.data);
  if (--awaited === 0) next();
};
ws.onerror = () => report({error: 'websocket failed', replies: replies});
</script></body></html>
"""


class Results:
    def __init__(self):
        self.event = threading.Event()
        self.value = None


# The echo, then a call of the plug-in's "hello".
DEFAULT_STEPS = [{"request": {"id": "1", "echo": True}, "messages": 1},
                 {"request": {"id": "2"}, "messages": 1}]


# The page's values when a caller names none: talvora/mirelle, module dex, the default steps (the
# Wine service test serves this page too).
DEFAULT_PAGE_VALUES = {"vendor": "talvora", "product": "mirelle", "module": json.dumps("dex"),
                       "steps": json.dumps(DEFAULT_STEPS)}


def serve_page(port, results, page_values=None):
    page_values = DEFAULT_PAGE_VALUES if page_values is None else page_values
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            url = urllib.parse.urlparse(self.path)
            if url.path == "/result":
                results.value = json.loads(urllib.parse.parse_qs(url.query)["r"][0])
                results.event.set()
                body = b"ok"
            else:
                body = (PAGE % dict(page_values, port=port)).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# Every wait for a browser has a limit: a page that never reports fails the test.
PAGE_LIMIT = 90
FIRST_START_LIMIT = 60
FIREFOX_PREFS = """user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
"""


class Browser:
    """One browser kind in the test's HOME: its first start and a page load in a new process."""

    def __init__(self, kind, work, env):
        self.kind, self.work, self.env = kind, work, env
        self.runs = 0
        self.firefox_profile = os.path.join(env["HOME"], "firefox-profile")

    def database(self):
        if self.kind == "firefox":
            return self.firefox_profile
        return os.path.join(self.env["HOME"], ".pki", "nssdb")

    def command(self, url):
        if self.kind == "firefox":
            return ["firefox-esr", "--headless", "--no-remote", "--profile", self.firefox_profile, url]
        self.runs += 1
        return ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + os.path.join(self.work, "profile-%d" % self.runs), url]

    def start(self, url):
        return e2e.Started(self.command(url), env=self.env)

    def first_start(self):
        """Starts the browser once, as a user would before trusting, so that it makes its database.

        Headless Chromium opens ~/.pki/nssdb when it is there but makes none (a desktop start
        does): the database is made empty with certutil -N, as the other modes do."""
        if self.kind == "chromium":
            os.makedirs(self.database())
            e2e.run(["certutil", "-d", "sql:" + self.database(), "-N", "--empty-password"], env=self.env)
            return
        if self.kind == "firefox":
            # Listed in the HOME's profiles.ini by Firefox itself.
            e2e.run(["firefox-esr", "--headless", "-CreateProfile", "lattix-test " + self.firefox_profile],
                    env=self.env, timeout=FIRST_START_LIMIT)
            with open(os.path.join(self.firefox_profile, "user.js"), "w") as prefs:
                prefs.write(FIREFOX_PREFS)
        database = os.path.join(self.database(), "cert9.db")
        with self.start("about:blank") as process:
            e2e.wait_until(lambda: os.path.exists(database) or process.poll() is not None, FIRST_START_LIMIT,
                           "%s to make its certificate database" % self.kind)
            time.sleep(1)  # let it finish writing what it writes at start
        if not os.path.exists(database):
            raise AssertionError("%s made no certificate database at %s" % (self.kind, database))

    def load(self, page_url, results):
        with self.start(page_url):
            e2e.wait_until(results.event.is_set, PAGE_LIMIT, "the page's report (%s)" % self.kind)
            return results.value


def check_round_trips(result, what):
    replies = [json.loads(text) for text in result.get("replies", [])]
    if "error" in result or len(replies) != 2:
        raise AssertionError("expected two replies, got %r" % result)
    echo, call = (reply["response"] for reply in replies)
    if echo["id"] != "1" or echo["status"] != "TRUE" or echo["reply"]["reply"]["reply"].get("echo") is not True:
        raise AssertionError("echo reply: %r" % echo)
    if call["id"] != "2" or call["status"] != "TRUE" or call["reply"]["reply"]["reply"] != {"fname": "hello"}:
        raise AssertionError("plug-in reply: %r" % call)
    print("PASS: echo and plug-in call round trips through %s" % what)


def check_steps(result, steps):
    replies = [json.loads(text) for text in result.get("replies", [])]
    if "error" in result or len(replies) != sum(len(step["expect"]) for step in steps):
        raise AssertionError("expected the steps' messages, got %r" % result)
    order = lambda messages: sorted(messages, key=lambda message: json.dumps(message, sort_keys=True))
    for step in steps:
        got, replies = replies[:len(step["expect"])], replies[len(step["expect"]):]
        if order(got) != order(step["expect"]):
            raise AssertionError("request %s: expected %r, got %r" % (step["request"], step["expect"], got))
        print("PASS: request %s answered as expected" % json.dumps(step["request"]))


def check_refused(result, what):
    if result.get("error") != "websocket failed" or result.get("replies"):
        raise AssertionError("an untrusted certificate was accepted: %r" % result)
    print("PASS: the WebSocket failed %s" % what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--identity-tool", required=True)
    parser.add_argument("--reg-tool", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--identity", choices=["builtin", "fresh"], default="builtin")
    parser.add_argument("--untrusted", action="store_true")
    parser.add_argument("--trust-tool", action="store_true")
    parser.add_argument("--browser", choices=["chromium", "firefox"], default="chromium")
    parser.add_argument("--vendor", default="talvora")
    parser.add_argument("--product", default="mirelle")
    parser.add_argument("--module", default="dex")
    parser.add_argument("--steps", help="a JSON file of requests and the messages each must bring")
    args = parser.parse_args()
    if args.browser == "firefox" and not args.trust_tool:
        parser.error("--browser firefox needs --trust-tool")
    print("isolation:", os.environ.get("LATTIX_ISOLATION", "none"))
    steps = None
    if args.steps:
        with open(args.steps) as steps_file:
            steps = json.load(steps_file)
        if not all(step["expect"] for step in steps):
            parser.error("every step of --steps expects at least one message")
    page_steps = DEFAULT_STEPS if steps is None else [
        {"request": step["request"], "messages": len(step["expect"])} for step in steps]
    page_values = {"vendor": args.vendor, "product": args.product, "module": json.dumps(args.module),
                   "steps": json.dumps(page_steps)}

    with e2e.temporary_folder("lattix-browser-") as work:
        try:
            return run_scenario(args, steps, page_values, work)
        except AssertionError as failure:
            print("FAIL:", failure)
            log = work / "service.out"
            if log.exists():
                print("--- service output ---\n" + log.read_text(errors="replace"))
            return 1


def run_scenario(args, steps, page_values, work):
    env = e2e.isolated_environment(work)
    entry = e2e.run([args.reg_tool, "module-entry", args.product, args.vendor, args.plugin], env=env).stdout.strip()
    e2e.run([args.reg_tool, "add", "HKLM\\Software\\Norvane\\Lattix\\" + args.product, "--default", "--string",
             entry], env=env)

    if args.identity == "fresh":
        cert = e2e.run([args.identity_tool, "create", work / "identity"], env=env).stdout.strip()
    else:
        cert = str(work / "builtin-cert.pem")
        e2e.run([args.identity_tool, "builtin-cert", cert], env=env)

    browser = Browser(args.browser, str(work), env)
    if args.trust_tool:
        browser.first_start()
        trusted = e2e.run([args.identity_tool, "trust"], env=env).stdout
        print("lattix-identity trust:", trusted.strip())
        if "trusted in " not in trusted or browser.database() not in trusted:
            raise AssertionError("trust did not name the browser's database: %r" % trusted)
    else:
        nssdb = "sql:" + browser.database()
        os.makedirs(browser.database())
        e2e.run(["certutil", "-d", nssdb, "-N", "--empty-password"], env=env)
        if not args.untrusted:
            e2e.run(["certutil", "-d", nssdb, "-A", "-t", "P,,", "-n", "lattix", "-i", cert], env=env)

    with e2e.Service([args.service], env, work / "service.out", listen_timeout=20) as service:
        def load_page():
            results = Results()
            server = serve_page(service.port, results, page_values)
            try:
                result = browser.load("http://127.0.0.1:%d/page.html" % server.server_address[1], results)
            finally:
                server.shutdown()
            print("page reported:", json.dumps(result)[:400])
            return result

        what = "%s (%s identity)" % (args.browser, args.identity)
        if args.untrusted:
            check_refused(load_page(), "without the certificate in the NSS database")
            return 0
        if steps is not None:
            check_steps(load_page(), steps)
        else:
            check_round_trips(load_page(), what)
        if args.trust_tool:
            untrusted = e2e.run([args.identity_tool, "untrust"], env=env).stdout
            print("lattix-identity untrust:", untrusted.strip())
            check_refused(load_page(), "in a new %s after lattix-identity untrust" % args.browser)
        return 0


if __name__ == "__main__":
    sys.exit(main())
