#!/usr/bin/python3
"""Load program of the reference server: complete simulated installations
(login, machine registration, package download) from many concurrent
clients over loopback, first alone, then beside slow clients that trickle
their requests a byte at a time.

It starts server/dvserver.py on 127.0.0.1 with a port the system picks, a
private database and package in a temporary folder, and stops it at the
end. Every installation must succeed and every computer it registered must
be in the database exactly once; then it prints the throughput and the p50
and p99 latency per request kind, and the p99 with slow clients against
the p99 without them (target: at most 2x).

  python3 bench/server/load.py [--installs 1000] [--clients 50] [--slow 20]
                               [--time-limit 600] [--server-arg=--workers=32 ...]

Exit status 0 when nothing was lost, no request failed and the target was
met; 1 otherwise. Every loop is bounded: the installations by their count,
each phase by --time-limit, each request by a 30 s socket wait.
"""

import argparse
import os
import select
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SERVER_DIR = os.path.join(ROOT, "server")
sys.path.insert(0, SERVER_DIR)

import dvcrypto  # noqa: E402
from store import Store  # noqa: E402

USERS = 100
PASSWORD = b"load-pw"
KINDS = ("login", "machine", "package")


class Failure(Exception):
    pass


def http(port, data, timeout=30.0):
    """One HTTP/1.0 exchange: (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            chunks.append(piece)
    head, _, body = b"".join(chunks).partition(b"\r\n\r\n")
    if not head.startswith(b"HTTP/"):
        raise Failure("no answer")
    return int(head.split()[1]), body


def account(port, script, fields, psum_first):
    body = "&".join("%s=%s" % (n, dvcrypto.encrypt_narrow_hex(v, dvcrypto.FIELD_KEY) if v else "")
                    for n, v in fields).encode()
    psum = dvcrypto.psum(b"".join(v for _, v in fields))
    query = ("psum=%d&ran=7" % psum) if psum_first else ("ran=7&psum=%d" % psum)
    head = ("POST http://127.0.0.1/main/interfaces/%s.asp?%s HTTP/1.0\r\nAccept: */*\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
            "Host: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % (script, query, len(body)))
    status, raw = http(port, head.encode() + body)
    plain = dvcrypto.decrypt_hex_narrow(raw.decode("ascii", "replace"), dvcrypto.FIELD_KEY)
    if status != 200 or plain is None:
        raise Failure("%s: status %d" % (script, status))
    answer = {}
    for line in plain.decode("utf-8", "replace").split("\r\n"):
        if line.startswith("#") and "=" in line:
            name, _, value = line[1:].partition("=")
            answer[name] = value
    if "MSG" in answer:
        raise Failure("%s: %s" % (script, answer["MSG"]))
    return answer


PACKAGE_TARGET = None


def package_target():
    pwd = dvcrypto.DEFAULT_PWD
    check = dvcrypto.md5_hex(b"PLUGIN" + pwd.encode()).encode()
    return ("/main/components/linux/default.asp?mod=service&ac=44047&type=%s&check=%s&host=-1"
            % (dvcrypto.encrypt_narrow_hex(b"PLUGIN", pwd), dvcrypto.encrypt_narrow_hex(check, pwd)))


def install(port, n, timings, package_size):
    """One installation as the installer makes it; returns the SRVID."""
    login = b"load%d" % (n % USERS)
    t0 = time.monotonic()
    answer = account(port, "login", [("login", login),
                                     ("password", dvcrypto.password_digest(PASSWORD).encode()),
                                     ("lang", b"EN"), ("node", b"127.0.0.1")], False)
    t1 = time.monotonic()
    mac = b"02:00:%02X:%02X:%02X:%02X" % ((n >> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255)
    machine = account(port, "machine", [("usrid", answer["USRID"].encode()),
                                        ("login", b"pc-%d" % n), ("lang", b"EN"), ("oscode", b"2"),
                                        ("seq", b"%d" % (n % 10000)), ("mac", mac), ("pad", b"0"),
                                        ("node", b"127.0.0.1")], True)
    t2 = time.monotonic()
    status, body = http(port, ("GET %s HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
                               "Connection: close\r\n\r\n" % PACKAGE_TARGET).encode())
    t3 = time.monotonic()
    if status != 200 or len(body) != package_size:
        raise Failure("package: status %d, %d bytes" % (status, len(body)))
    if "SRVID" not in machine or "RndPass" not in machine:
        raise Failure("machine: no SRVID or RndPass")
    timings["login"].append(t1 - t0)
    timings["machine"].append(t2 - t1)
    timings["package"].append(t3 - t2)
    return int(machine["SRVID"]), mac.decode()


def slow_client(port, stop, counts, every):
    """Connects again and again and trickles a login request one byte each
    ``every`` seconds until the server cuts it off; bounded by ``stop``."""
    data = (b"POST /main/interfaces/login.asp?ran=1&psum=0 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
            b"Content-Length: 4000\r\n\r\n" + b"A" * 4000)
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                for i in range(len(data)):
                    if stop.wait(every):
                        break
                    s.sendall(data[i:i + 1])
                    if select.select([s], [], [], 0)[0]:
                        counts["cut"] += 1 if s.recv(64).startswith(b"HTTP/1.0 408") else 0
                        break
        except OSError:
            counts["errors"] += 1
            stop.wait(0.1)


def run_phase(port, first, installs, clients, slow, time_limit, package_size):
    timings = {k: [] for k in KINDS}
    results, failures = [], []
    lock = threading.Lock()
    next_n = [first]
    end = time.monotonic() + time_limit

    def client():
        while time.monotonic() < end:
            with lock:
                n = next_n[0]
                if n >= first + installs:
                    return
                next_n[0] += 1
            try:
                got = install(port, n, timings, package_size)
                with lock:
                    results.append(got)
            except (Failure, OSError, ValueError) as e:
                with lock:
                    failures.append("installation %d: %s" % (n, e))

    stop = threading.Event()
    counts = {"cut": 0, "errors": 0}
    trickles = [threading.Thread(target=slow_client, args=(port, stop, counts, 0.2), daemon=True)
                for _ in range(slow)]
    for t in trickles:
        t.start()
    if slow:
        time.sleep(1.0)  # the slow ones hold their workers before the load starts
    start = time.monotonic()
    workers = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
    for t in workers:
        t.start()
    for t in workers:
        t.join(max(0.0, end - time.monotonic()) + 35)
    took = time.monotonic() - start
    stop.set()
    for t in trickles:
        t.join(35)
    if len(results) + len(failures) < installs:
        failures.append("%d installations not done within %gs"
                        % (installs - len(results) - len(failures), time_limit))
    return timings, results, failures, took, counts


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def report(name, timings, results, took, counts):
    print("%s: %d installations in %.2f s: %.1f installations/s, %.1f requests/s"
          % (name, len(results), took, len(results) / took, 3 * len(results) / took))
    for kind in KINDS:
        ms = [t * 1000 for t in timings[kind]]
        print("  %-8s p50 %7.1f ms   p99 %7.1f ms   (mean %.1f ms, n=%d)"
              % (kind, percentile(ms, 50), percentile(ms, 99), statistics.fmean(ms) if ms else 0,
                 len(ms)))
    if counts is not None:
        print("  slow clients cut off with 408: %d (connection errors: %d)"
              % (counts["cut"], counts["errors"]))


def check_rows(db, results):
    """Every registered computer is in the database exactly once."""
    problems = []
    conn = sqlite3.connect(db)
    try:
        rows = conn.execute("SELECT id, mac FROM computers").fetchall()
    finally:
        conn.close()
    by_id = {}
    for cid, mac in rows:
        by_id.setdefault(cid, []).append(mac)
    macs = [mac for _, mac in rows]
    for cid, mac in results:
        if by_id.get(cid) != [mac]:
            problems.append("computer %d (%s): rows %r" % (cid, mac, by_id.get(cid)))
        elif macs.count(mac) != 1:
            problems.append("MAC %s in %d rows" % (mac, macs.count(mac)))
    if len(rows) != len(results):
        problems.append("%d computer rows for %d installations" % (len(rows), len(results)))
    return problems


def main(argv=None):
    global PACKAGE_TARGET
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--installs", type=int, default=1000)
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--slow", type=int, default=20)
    ap.add_argument("--package-kib", type=int, default=256, help="size of the package (KiB)")
    ap.add_argument("--time-limit", type=float, default=600.0, help="seconds per phase at most")
    ap.add_argument("--server-arg", action="append", default=[],
                    help="extra argument for dvserver.py (repeatable)")
    args = ap.parse_args(argv)
    PACKAGE_TARGET = package_target()

    with tempfile.TemporaryDirectory(prefix="dv-load-") as tmp:
        db = os.path.join(tmp, "central.db")
        pkg = os.path.join(tmp, "ZEZiduzude.zip")
        with zipfile.ZipFile(pkg, "w", zipfile.ZIP_STORED) as z:
            z.writestr("ZEZiduzude", os.urandom(args.package_kib * 1024))
        package_size = os.path.getsize(pkg)
        store = Store(db)
        digest = dvcrypto.password_digest(PASSWORD)
        for i in range(USERS):
            store.add_user("load%d" % i, digest, owner_name="load owner")
        cmd = [sys.executable, os.path.join(SERVER_DIR, "dvserver.py"), "--db", db,
               "--address", "127.0.0.1", "--port", "0", "--package", pkg,
               "--log", os.path.join(tmp, "requests.log")] + args.server_arg
        err = open(os.path.join(tmp, "server.stderr"), "w")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, text=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 20)
            line = proc.stdout.readline() if ready else ""
            if not line.startswith("listening on 127.0.0.1:"):
                print("load: the server did not start: %r" % line, file=sys.stderr)
                return 1
            port = int(line.rsplit(":", 1)[1])
            print("server on 127.0.0.1:%d, %s; %d installations from %d clients, then beside %d "
                  "slow clients; package %d bytes"
                  % (port, " ".join(args.server_arg) or "default options", args.installs,
                     args.clients, args.slow, package_size))
            plain = run_phase(port, 0, args.installs, args.clients, 0, args.time_limit, package_size)
            report("alone", plain[0], plain[1], plain[3], None)
            slow = run_phase(port, args.installs, args.installs, args.clients, args.slow,
                             args.time_limit, package_size)
            report("beside %d slow clients" % args.slow, slow[0], slow[1], slow[3], slow[4])
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            err.close()
        failures = plain[2] + slow[2] + check_rows(db, plain[1] + slow[1])
        ratios = []
        for kind in KINDS:
            a, b = percentile(plain[0][kind], 99), percentile(slow[0][kind], 99)
            ratios.append(b / a if a else float("inf"))
            print("p99 %-8s with slow clients / without: %.2fx" % (kind, ratios[-1]))
        for f in failures[:20]:
            print("FAILED: %s" % f)
        ok = not failures and all(r <= 2.0 for r in ratios)
        print("result: %s (%d failures, every computer row present exactly once: %s)"
              % ("PASS" if ok else "FAIL", len(failures),
                 "yes" if not any("rows" in f or "MAC" in f for f in failures) else "no"))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
