"""lattix-status against the real LattixService, as a user or a script runs it.

Each case has its own registry, runtime dir and HOME; run the whole file through
tests/support/run-isolated so the service's ports and instance lock are the test's own.

  not running                         exit 1, also while the old lock name is bound
  running, no product configured      exit 5; the version answer without plug-ins
  another user's service on 34581     (root only) that port named, ours found on the next
  lock held, a stranger on the port   exit 3 (running, no version answer; the stranger named)
  service with four module entries    exit 4 (each entry's line says why)
  good entry only, no browser db      exit 5; an NSS db without our certificate: still 5
  lattix-identity trust               exit 0 (trusted by that db)
  a new identity after the start      exit 3 (the port presents another certificate); after a
                                      restart the installation's own certificate is reported
"""

import argparse
import fcntl
import hashlib
import os
import pwd
import socket
import ssl
import sys
import threading
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402
from root_tests import skip_needs_root  # noqa: E402

parser = argparse.ArgumentParser()
for option in ("--status", "--service", "--reg-tool", "--identity-tool", "--version"):
    parser.add_argument(option, required=True)
ARGS, REST = parser.parse_known_args()
sys.argv[1:] = REST

RUN_LIMIT = 90
FIRST_PORT, LAST_PORT = 34581, 34590
# The service's instance lock: a write lock on this file in the runtime dir. The lock was once
# the abstract socket OLD_LOCK_NAME, which any user could bind first.
LOCK_FILE = "_Norvane_LattixService_.lock"
OLD_LOCK_NAME = "_Norvane_LattixService_.%d" % os.geteuid()
LABEL_WIDTH = 14


def labelled(label, text):
    return (label + ":").ljust(LABEL_WIDTH) + text


def fingerprint(pem_file):
    with open(pem_file) as pem:
        der = ssl.PEM_cert_to_DER_cert(pem.read())
    return ":".join("%02X" % byte for byte in hashlib.sha256(der).digest())


class Stranger:
    """Another program on the service's port: TLS with a certificate of its own."""

    def __init__(self, cert, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.listener = None
        for port in range(FIRST_PORT, LAST_PORT + 1):
            candidate = socket.socket()
            try:
                candidate.bind(("127.0.0.1", port))
            except OSError:
                candidate.close()
                continue
            self.listener, self.port = candidate, port
            break
        if self.listener is None:
            raise AssertionError("no free port for the stand-in")
        self.listener.listen()
        self.listener.settimeout(0.2)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.stop.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            connection.settimeout(5)
            try:
                with self.context.wrap_socket(connection, server_side=True) as tls:
                    while tls.recv(4096):
                        pass
            except (OSError, ssl.SSLError):
                connection.close()

    def close(self):
        self.stop.set()
        self.thread.join(10)
        self.listener.close()


def unused_uid():
    """A uid without an account, for a second user's service; nothing unless we are root."""
    if os.geteuid() != 0:
        return None
    for uid in range(64000, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    return None


class LattixStatus(unittest.TestCase):
    def setUp(self):
        self.work = str(self.enterContext(e2e.temporary_folder("lattix-status-")))
        os.makedirs(self.path("modules"))
        self.env = e2e.isolated_environment(self.work)
        self.home = self.env["HOME"]
        # The installed program is the one under test: its version is the build's.
        self.reg("add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "-v", "LattixService",
                 "--string", ARGS.service)
        self.builtin_cert = self.path("builtin-cert.pem")
        self.run_tool([ARGS.identity_tool, "builtin-cert", self.builtin_cert])

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def run_tool(self, command):
        return e2e.run(command, env=self.env, timeout=RUN_LIMIT).stdout.strip()

    def reg(self, *arguments):
        return self.run_tool([ARGS.reg_tool] + list(arguments))

    def module_file(self, name, contents=b"\x7fELF plug-in stand-in"):
        path = self.path("modules", name)
        with open(path, "wb") as file:
            file.write(contents)
        return path

    def entry(self, product, vendor, path):
        return self.reg("module-entry", product, vendor, path)

    def status(self):
        done = e2e.run([ARGS.status], env=self.env, expect=None, timeout=RUN_LIMIT)
        self.assertEqual(done.stderr, "")
        return done.returncode, done.stdout.splitlines()

    def assert_status(self, code, expected_lines, absent_labels=()):
        got, lines = self.status()
        report = "\n".join(lines)
        print("--- exit %d\n%s" % (got, report))
        self.assertEqual(got, code, report)
        for line in expected_lines:
            self.assertIn(line, lines, report)
        for label in absent_labels:
            self.assertFalse([line for line in lines if line.startswith(label + ":")], report)
        return lines

    def launch(self, command, env, log_name):
        """Starts a service and waits until it listens; stopped when the test ends."""
        return self.enterContext(e2e.Service(command, env, self.path(log_name), listen_timeout=20))

    def start_service(self):
        self.service = self.launch([ARGS.service], self.env, "service.out")
        return self.service.port

    def stop_service(self):
        self.service.stop()

    def installed(self):
        return "installed program %s (%s, HKCU start-at-logon value)" % (ARGS.version, ARGS.service)

    def test_not_running(self):
        # Whoever holds the old lock name does not make the service look running.
        old_lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(old_lock.close)
        old_lock.bind("\0" + OLD_LOCK_NAME)
        self.assert_status(1, [labelled("service", "not running"),
                               labelled("version", "no answer; " + self.installed()),
                               labelled("certificate", "SHA-256 %s (built-in)" % fingerprint(self.builtin_cert)),
                               labelled("module", "none configured")])

    def test_running_without_products(self):
        # No product to name: the version request goes to the path pages of no product use.
        port = self.start_service()
        self.assert_status(5, [labelled("service", "running (port %d)" % port),
                               labelled("version", "%s (answer); %s" % (ARGS.version, self.installed())),
                               labelled("module", "none configured")], absent_labels=("plug-ins",))

    def test_another_users_service_on_the_first_port(self):
        uid = unused_uid()
        if uid is None:
            skip_needs_root(self, "to run a service as another user")
        other = self.enterContext(e2e.temporary_folder("lattix-status-other-"))
        env = e2e.isolated_environment(other)
        for folder, _, _ in os.walk(other):  # the other user's own folders
            os.chown(folder, uid, uid)
        other_port = self.launch(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                                  ARGS.service], env, "other-service.out").port
        port = self.start_service()
        self.assertNotEqual(port, other_port)
        # The other user's service closes our connection before TLS; ours answers on the next port.
        self.assert_status(5, [labelled("service", "running (port %d)" % port),
                               labelled("port %d" % other_port,
                                        "no TLS handshake (another user's service, or another program)"),
                               labelled("version", "%s (answer); %s" % (ARGS.version, self.installed()))])

    def test_lock_held_but_the_port_holds_a_stranger(self):
        # The lock stands for a service that is starting or stuck; the port is someone else's.
        # (A lock of this process: lattix-status, another process, finds it in its way.)
        lock = open(os.path.join(self.env["LATTIX_RUNTIME_DIR"], LOCK_FILE), "w")
        self.addCleanup(lock.close)
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.run_tool([ARGS.identity_tool, "create", self.path("stranger")])
        stranger = Stranger(self.path("stranger", "lattix-cert.pem"), self.path("stranger", "lattix-key.pem"))
        self.addCleanup(stranger.close)
        # The stranger's identity is registered by create: forget it, so ours is the built-in one.
        self.run_tool([ARGS.identity_tool, "forget"])
        self.assert_status(3, [
            labelled("service", "running, but no port of 34581-34590 gave a version answer"),
            labelled("port %d" % stranger.port,
                     "presents another certificate (another program, or a service started before its "
                     "identity changed)"),
            labelled("version", "no answer; " + self.installed())])

    def test_modules_trust_and_identity_with_the_real_service(self):
        with open(ARGS.status, "rb") as stamped:
            good = self.module_file("good.so", stamped.read())
        changed = self.module_file("changed.so")
        missing = self.module_file("missing.so")
        self.reg("add", "HKLM\\Software\\Norvane\\Lattix\\mirelle", "--default", "--string",
                 self.entry("mirelle", "talvora", good))
        quorbit = "HKLM\\Software\\Norvane\\Lattix\\quorbit"
        self.reg("add", quorbit, "--default", "--string", "list:changed,missing,nobar")
        self.reg("add", quorbit, "-v", "changed", "--string", self.entry("quorbit", "norvane", changed))
        self.module_file("changed.so", b"changed after its entry was written")
        self.reg("add", quorbit, "-v", "missing", "--string", self.entry("quorbit", "norvane", missing))
        os.unlink(missing)
        self.reg("add", quorbit, "-v", "nobar", "--string", good)

        port = self.start_service()
        builtin = labelled("certificate", "SHA-256 %s (built-in)" % fingerprint(self.builtin_cert))
        self.assert_status(4, [
            labelled("service", "running (port %d)" % port),
            labelled("version", "%s (answer); %s" % (ARGS.version, self.installed())),
            # The version request names the first served product; its entry is the stamped file.
            labelled("plug-ins", "mirelle %s" % ARGS.version),
            builtin,
            labelled("module", "talvora.mirelle  %s  verifies" % good),
            labelled("module", "norvane.quorbit.changed  %s  does not verify: the digest does not match "
                               "(the file changed since the entry was written)" % changed),
            labelled("module", "norvane.quorbit.missing  %s  does not verify: the file is missing" % missing),
            labelled("module", 'norvane.quorbit.nobar  -  does not verify: no "|" in the entry'),
        ])
        # Asking did not take the lock from the service, which still serves.
        self.assertIsNone(self.service.poll())

        self.reg("delete-tree", quorbit)
        no_database = labelled("trusted by", 'nothing: no browser database found; "lattix-identity trust" '
                                             "adds the certificate")
        self.assert_status(5, [labelled("service", "running (port %d)" % port), no_database,
                               labelled("module", "talvora.mirelle  %s  verifies" % good)])

        nssdb = os.path.join(self.home, ".pki", "nssdb")
        os.makedirs(nssdb)
        self.run_tool(["certutil", "-d", "sql:" + nssdb, "-N", "--empty-password"])
        self.assert_status(5, [labelled("not trusted", "Chromium/Chrome (~/.pki/nssdb)"),
                               labelled("trusted by", 'no browser database; "lattix-identity trust" '
                                                      "adds the certificate")])

        # The fix the report names.
        self.run_tool([ARGS.identity_tool, "trust"])
        lines = self.assert_status(0, [labelled("service", "running (port %d)" % port),
                                       labelled("trusted by", "Chromium/Chrome (~/.pki/nssdb)"), builtin],
                                   absent_labels=("not trusted", "unreadable"))
        labels = [line.split(":", 1)[0] for line in lines]
        self.assertEqual(labels, ["service", "version", "plug-ins", "certificate", "trusted by", "module"])

        # A new identity while the service still presents the old one: the port is not ours.
        own_cert = self.run_tool([ARGS.identity_tool, "create", self.path("identity")])
        own = labelled("certificate", "SHA-256 %s (this installation's own: %s)" % (fingerprint(own_cert), own_cert))
        self.assert_status(3, [own, labelled("port %d" % port, "presents another certificate (another "
                                             "program, or a service started before its identity changed)")])

        self.stop_service()
        port = self.start_service()
        self.assert_status(5, [labelled("service", "running (port %d)" % port), own,
                               labelled("not trusted", "Chromium/Chrome (~/.pki/nssdb)")])


if __name__ == "__main__":
    print("isolation:", os.environ.get("LATTIX_ISOLATION", "none"))
    unittest.main(verbosity=2)
