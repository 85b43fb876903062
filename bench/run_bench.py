#!/usr/bin/env python3
"""Measures the bridge against its baselines, side by side in one run.

    run_bench.py BIN_DIR [--repetitions N]

Runs in a private network namespace (scripts/bench takes care of it): the bare TLS WebSocket echo,
the echo with one Unix-socket hop to a second process, and the real LattixService with the module
dex and the stand-in library's "echo" function, all driven by bench_load with the same request
text. Beside the times it counts the machine's context switches per request, and it times the
start and end of /bin/true (bench_spawn), the floor of a first module call. Every figure is the
median of N repetitions; ratios are bridge / baseline, and each is printed with its target.
"""
import argparse
import contextlib
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

REQUEST = ('{"cmd":"native","id":"{id}","tabid":"{tab}","module":"dex",'
           '"origin":"https://bench.lattix.test","callback":"cb",'
           '"exfunc":{"fname":"echo","args":["bench"]}}')
ORIGIN = "https://bench.lattix.test"
PATH = "/talvora/mirelle/Call"
ECHO_PORT, HOP_PORT, FRESH_ECHO_PORT = 45101, 45102, 45103
WAIT_LIMIT_S = 20


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Bench:
    def __init__(self, bin_dir, work, running):
        self.bin = bin_dir
        self.work = work
        self.running = running  # every program started here stops with it
        self.env = e2e.isolated_environment(work)
        self.cert = os.path.join(work, "identity", "lattix-cert.pem")
        self.key = os.path.join(work, "identity", "lattix-key.pem")
        self.logs = 0

    def tool(self, *args):
        return e2e.run([os.path.join(self.bin, args[0]), *args[1:]], env=self.env).stdout.strip()

    def install(self):
        dex = os.path.join(self.env["LATTIX_PROGRAM_FILES"], "Talvora", "dex")
        os.makedirs(dex)
        for name in ("AMdexMain.so", "AMdexApp.so"):
            shutil.copy2(os.path.join(self.bin, name), dex)
        entry = self.tool("lattix-reg", "module-entry", "mirelle", "talvora",
                          os.path.join(dex, "AMdexMain.so"))
        self.tool("lattix-reg", "add", "HKCU\\Software\\Norvane\\Lattix\\mirelle", "--default",
                  "--string", entry)
        self.tool("lattix-identity", "create", os.path.join(self.work, "identity"))

    def log(self):
        self.logs += 1
        return os.path.join(self.work, "program-%d.log" % self.logs)

    def start(self, args, ready_line, env=None, stdin=subprocess.DEVNULL):
        process = self.running.enter_context(e2e.Started(args, env=env or self.env, log=self.log(),
                                                         stdin=stdin))
        process.wait_for_output(ready_line, WAIT_LIMIT_S)
        return process

    def start_echo(self, port, *args):
        return self.start([os.path.join(self.bin, "bench_echo_server"), "--port", str(port),
                           "--cert", self.cert, "--key", self.key, *args], "ready")

    def start_service(self):
        return self.running.enter_context(e2e.Service([os.path.join(self.bin, "LattixService")],
                                                      self.env, self.log(), listen_timeout=WAIT_LIMIT_S))

    def load(self, port, connections, requests, expect):
        out = e2e.run([os.path.join(self.bin, "bench_load"), "--port", str(port),
                       "--path", PATH, "--origin", ORIGIN, "--template", REQUEST,
                       "--expect", expect, "--connections", str(connections),
                       "--requests", str(requests)], timeout=300)
        figures = {k: float(v) for k, v in (pair.split("=") for pair in out.stdout.split())}
        # Switches of the whole machine over the timed requests: the client, the server, its
        # children and anything else that ran. -1 means /proc/stat could not be read.
        figures["ctxt_per_request"] = (figures["ctxt"] / figures["requests"]
                                       if figures["ctxt"] >= 0 and figures["requests"] else math.nan)
        return figures

    def spawn_ms(self):
        out = e2e.run([os.path.join(self.bin, "bench_spawn"), "--program", "/bin/true",
                       "--runs", "200"], timeout=120)
        figures = dict(pair.split("=") for pair in out.stdout.split())
        return float(figures["p50_us"]) / 1000

    def hold(self, port, connections):
        """bench_load holding connections open until release()."""
        return self.start([os.path.join(self.bin, "bench_load"), "--port", str(port),
                           "--path", PATH, "--origin", ORIGIN, "--hold",
                           "--connections", str(connections)], "held", env=os.environ,
                          stdin=subprocess.PIPE)

    @staticmethod
    def release(holder):
        holder.stdin.close()
        holder.wait(WAIT_LIMIT_S)
        holder.stop()


def median_runs(runs, key):
    return statistics.median(run[key] for run in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--requests", type=int, default=3000)
    args = parser.parse_args()

    with e2e.temporary_folder("lattix-bench-") as work, contextlib.ExitStack() as running:
        bench = Bench(os.path.abspath(args.bin), str(work), running)
        bench.install()
        hop_socket = os.path.join(work, "hop.sock")
        bench.start([os.path.join(bench.bin, "bench_echo_server"), "--hop-serve", hop_socket], "ready")
        bench.start_echo(ECHO_PORT)
        bench.start_echo(HOP_PORT, "--hop", hop_socket)

        results = {}
        extras = {"first_call_ms": [], "spawn_ms": [], "stop_100_ms": [], "service_idle_kib": [],
                  "service_per_page_kib": [], "echo_per_connection_kib": []}
        for repetition in range(args.repetitions):
            # The floor of the first call, measured just before it: start and end /bin/true.
            extras["spawn_ms"].append(bench.spawn_ms())
            # The first module call: host start, digest check, plug-in load.
            service = bench.start_service()
            first = bench.load(service.port, 1, 1, "response")
            extras["first_call_ms"].append(first["p50_us"] / 1000)

            for connections in (1, 32):
                requests = args.requests if connections == 1 else max(args.requests // 10, 50)
                for name, port, expect in (("echo", ECHO_PORT, "echo"), ("hop", HOP_PORT, "echo"),
                                           ("bridge", service.port, "response")):
                    results.setdefault((name, connections), []).append(
                        bench.load(port, connections, requests, expect))

            # Memory of idle pages: the service and the bare echo, 500 connections each.
            time.sleep(0.5)
            idle = rss_kib(service.pid)
            holder = bench.hold(service.port, 500)
            time.sleep(0.5)
            extras["service_idle_kib"].append(idle)
            extras["service_per_page_kib"].append((rss_kib(service.pid) - idle) / 500)
            bench.release(holder)
            # A fresh echo, like the fresh service: a process that has held connections before
            # keeps their freed memory and would count only what the heap does not already have.
            fresh_echo = bench.start_echo(FRESH_ECHO_PORT)
            echo_idle = rss_kib(fresh_echo.pid)
            holder = bench.hold(FRESH_ECHO_PORT, 500)
            time.sleep(0.5)
            extras["echo_per_connection_kib"].append((rss_kib(fresh_echo.pid) - echo_idle) / 500)
            bench.release(holder)
            fresh_echo.stop()

            # Stop with 100 pages connected: the time until the service has ended.
            holder = bench.hold(service.port, 100)
            start = time.monotonic()
            service.send_signal(signal.SIGTERM)
            service.wait(WAIT_LIMIT_S)
            extras["stop_100_ms"].append((time.monotonic() - start) * 1000)
            service.stop()
            bench.release(holder)

        digest = e2e.run([os.path.join(bench.bin, "bench_digest")], timeout=300).stdout.strip()

    report(results, extras, digest, args.repetitions)


def verdict(value, limit, at_least=False):
    if math.isnan(value):
        return "MISS"
    return "PASS" if (value >= limit if at_least else value <= limit) else "MISS"


def report(results, extras, digest, repetitions):
    names = ("echo", "hop", "bridge")
    # (C, figure): which number the target judges, the limit, and whether it is a floor.
    targets = {(32, "rps"): ("ratio", 0.6, True), (1, "p50_us"): ("ratio", 1.3, False),
               (1, "p99_us"): ("ratio", 1.3, False),
               (32, "ctxt_per_request"): ("bridge", 1.5, False)}
    print(f"\nMedians of {repetitions} repetitions, one run, loopback, TLS 1.3.\n")
    print("| C | figure | echo | echo + hop | bridge | bridge / hop | target | |")
    print("|---|---|---|---|---|---|---|---|")
    for connections in (1, 32):
        for key, label, digits in (("rps", "requests/s", 0), ("p50_us", "p50 µs", 0),
                                   ("p99_us", "p99 µs", 0),
                                   ("ctxt_per_request", "context switches / request", 2)):
            row = [median_runs(results[(name, connections)], key) for name in names]
            ratio = row[2] / row[1] if row[1] else math.nan
            target, result = "", ""
            if (connections, key) in targets:
                judged, limit, at_least = targets[(connections, key)]
                sign = "≥" if at_least else "≤"
                target = f"{judged} {sign} {limit}"
                result = verdict(ratio if judged == "ratio" else row[2], limit, at_least)
            print(f"| {connections} | {label} | {row[0]:.{digits}f} | {row[1]:.{digits}f} "
                  f"| {row[2]:.{digits}f} | {ratio:.2f} | {target} | {result} |")

    # The 32 connections of the C = 32 run, opened one after another: a median, not one sample.
    connect = [median_runs(results[(name, 32)], "connect_p50_us") / 1000 for name in names]
    per_page = statistics.median(extras["service_per_page_kib"])
    per_echo = statistics.median(extras["echo_per_connection_kib"])
    first = statistics.median(extras["first_call_ms"])
    spawn = statistics.median(extras["spawn_ms"])
    stop = statistics.median(extras["stop_100_ms"])
    rows = (
        ("connect p50 (TLS + WebSocket)", f"{connect[2]:.2f} ms", f"echo {connect[0]:.2f} ms",
         connect[2] / connect[0] if connect[0] else math.nan, 1.1),
        ("RSS per idle page (500 pages)", f"{per_page:.1f} KiB",
         f"echo {per_echo:.1f} KiB per connection", per_page / per_echo if per_echo > 0 else math.nan,
         1.0),
        ("first module call", f"{first:.1f} ms", f"spawn of /bin/true {spawn:.2f} ms",
         first / spawn if spawn else math.nan, 5.0),
    )
    print()
    print("| figure | bridge | against | ratio | target | |")
    print("|---|---|---|---|---|---|")
    for label, value, against, ratio, limit in rows:
        print(f"| {label} | {value} | {against} | {ratio:.2f} | ≤ {limit} | "
              f"{verdict(ratio, limit)} |")
    print(f"| stop with 100 pages connected | {stop:.0f} ms | | | ≤ 100 ms | "
          f"{verdict(stop, 100)} |")
    print(f"| service RSS idle | {statistics.median(extras['service_idle_kib']) / 1024:.1f} MiB "
          f"| | | | |")
    print(f"\n- {digest}")


if __name__ == "__main__":
    sys.exit(main())
