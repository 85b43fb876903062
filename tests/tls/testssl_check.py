#!/usr/bin/env python3
"""Scans the running service with testssl.sh and judges the findings.

    testssl_check.py BIN_DIR

Starts LattixService with an identity of its own in a temporary installation (in the network
namespace scripts/tlscheck gives it), runs a full testssl.sh scan of 127.0.0.1:34581 and passes
when: only TLS 1.2 and TLS 1.3 are offered, forward secrecy is offered, and no finding is MEDIUM
or worse except those that come with a self-signed certificate that each user trusts by hand
(ALLOWED below). Prints every MEDIUM-or-worse finding either way.
"""
import json
import os
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
import lattix_e2e as e2e  # noqa: E402

PORT = 34581
WAIT_LIMIT_S = 20
SCAN_LIMIT_S = 1800
# A self-signed leaf is trusted by each user, certificate by certificate: no chain, no issuer
# that could publish revocation, and a renewal would make every user trust it again, so it is
# long-lived on purpose.
ALLOWED = {
    "cert_chain_of_trust": "self-signed: trusted by hand",
    "cert_revocation": "a self-signed leaf has no issuer to publish a CRL or OCSP",
    "cert_validityPeriod": "long-lived on purpose: a new certificate must be trusted again",
}
SEVERE = {"MEDIUM", "HIGH", "CRITICAL"}
PROTOCOLS = {"SSLv2": False, "SSLv3": False, "TLS1": False, "TLS1_1": False,
             "TLS1_2": True, "TLS1_3": True}


def judge(findings):
    by_id = {f["id"]: f for f in findings}
    failures = []
    for protocol, wanted in PROTOCOLS.items():
        finding = by_id.get(protocol, {}).get("finding", "")
        offered = finding.startswith("offered")
        if offered != wanted:
            failures.append(f"{protocol}: {finding or 'not tested'}")
    fs = by_id.get("FS") or by_id.get("PFS") or {}  # the name differs between versions
    if fs.get("severity") != "OK" or not fs.get("finding", "").startswith("offered"):
        failures.append(f"forward secrecy: {fs.get('finding', 'not tested')}")
    for f in findings:
        if f.get("severity") in SEVERE:
            reason = ALLOWED.get(f["id"].split(" ")[0])
            print(f"{f['severity']:8} {f['id']}: {f['finding']}" + (f"  [allowed: {reason}]" if reason else ""))
            if not reason:
                failures.append(f"{f['id']}: {f['severity']} {f['finding']}")
    return failures


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    with e2e.temporary_folder("lattix-tlscheck-") as work:
        env = e2e.isolated_environment(work)
        e2e.run([os.path.join(bin_dir, "lattix-identity"), "create", work / "identity"], env=env)
        with e2e.Service([os.path.join(bin_dir, "LattixService")], env, work / "service.out",
                         listen_timeout=WAIT_LIMIT_S) as service:
            if service.port != PORT:
                raise AssertionError(f"the service listens on {service.port}, not on {PORT}")
            report = work / "testssl.json"
            started = time.monotonic()
            e2e.run(["testssl", "--quiet", "--color", "0", "--warnings", "off", "--jsonfile", report,
                     f"127.0.0.1:{PORT}"], expect=None, timeout=SCAN_LIMIT_S)
            findings = json.loads(report.read_text())
            print(f"testssl.sh: {len(findings)} findings in {time.monotonic() - started:.0f} s")
        failures = judge(findings)
    if failures:
        print("TLS check FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("TLS check passed: TLS 1.2 and 1.3 only, forward secrecy, no MEDIUM or worse finding "
          "beyond the self-signed certificate's trust")
    return 0


if __name__ == "__main__":
    sys.exit(main())
