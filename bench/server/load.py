#!/usr/bin/python3
"""Load program of the reference server: complete simulated installations
(login, machine registration, package download) from many concurrent
clients over loopback, in pairs of phases, each a quiet phase and then one
beside: slow clients that trickle their requests a byte at a time; a flood
of silent connections (10,000 by default, from many loopback addresses,
reopened as the server closes them); readers that take /download/setup at
about 12 KB/s each (32 by default); connections that send one byte of a
request and then nothing, 64 from one address, and 50 from each of 6
addresses (reopened as the server closes them).

It starts server/dvserver.py (or --server) on 127.0.0.1 with a port the
system picks, a private database, package and installer file (random bytes
around a parameter block) in a temporary folder, and stops it at the end.
Every installation must succeed and every computer it registered must be
in the database exactly once; then it prints the throughput, the count of
503 answers and the p50, p95 and p99 latency per request kind and phase,
and each disturbed phase's figures against the quiet phase before it
(target for logins: p99 at most 2x).

  python3 bench/server/load.py [--installs 1000] [--clients 50] [--slow 20]
                               [--flood 10000] [--flood-sources 100] [--readers 32]
                               [--one-byte 64] [--one-byte-spread 6x50]
                               [--only trickle,flood,readers,one-byte,one-byte-spread]
                               [--time-limit 600] [--server PATH]
                               [--server-arg=--workers=32 ...]

Exit status 0 when nothing was lost, no request failed and the login
target was met in every phase; 1 otherwise. Every loop is bounded: the
installations by their count, each phase by --time-limit, each request by
a 30 s socket wait, the flood and the one-byte connections by their count.
"""

import argparse
import multiprocessing
import os
import resource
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
FILLER = b"QWERTYUIOPASDFGHJKLZ"
# The installations come from 127.0.0.1; the other clients from addresses
# of their own, as attackers would (the server limits connections per address).
TRICKLE_SOURCE = "127.0.3.1"
READER_SOURCE = "127.0.4.1"
ONE_BYTE_SOURCES = ["127.0.5.%d" % i for i in range(1, 251)]


class Failure(Exception):
    pass


class Busy(Failure):
    """The server answered 503: it refused the request for lack of room."""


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
    if status == 503:
        raise Busy("%s: status 503" % script)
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
    if status == 503:
        raise Busy("package: status 503")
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
            with socket.create_connection(("127.0.0.1", port), timeout=30,
                                          source_address=(TRICKLE_SOURCE, 0)) as s:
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


class Trickle:
    """Slow clients that trickle a login request (see slow_client)."""

    def __init__(self, port, count):
        self.port, self.count = port, count
        self.stop = threading.Event()
        self.counts = {"cut": 0, "errors": 0}
        self.threads = [threading.Thread(target=slow_client, args=(port, self.stop, self.counts, 0.2),
                                         daemon=True) for _ in range(count)]

    def start(self):
        for t in self.threads:
            t.start()
        time.sleep(1.0)  # the slow ones hold their workers before the load starts

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(35)
        return "slow clients cut off with 408: %d (connection errors: %d)" % (
            self.counts["cut"], self.counts["errors"])


def flood_process(port, count, sources, ready, stop, out):
    """The flood's own process (so that its connects do not take the load
    clients' turns): open ``count`` silent connections, report when they
    are open, then once a second open again the ones the server closed,
    until ``stop``; sends its counts through ``out``."""
    socks = {}
    counts = {"opened": 0, "closed by the server": 0, "connect errors": 0}

    def open_one(i):
        try:
            socks[i] = socket.create_connection(("127.0.0.1", port), timeout=5,
                                                source_address=(sources[i % len(sources)], 0))
            counts["opened"] += 1
        except OSError:
            counts["connect errors"] += 1

    began = time.monotonic()
    for i in range(count):
        open_one(i)
    counts["seconds to open them"] = round(time.monotonic() - began, 2)
    ready.set()
    while not stop.wait(1.0):
        poll = select.poll()
        by_fd = {}
        for i, s in socks.items():
            poll.register(s, select.POLLIN)
            by_fd[s.fileno()] = i
        for fd, _ in poll.poll(0):
            if stop.is_set():
                break
            i = by_fd[fd]
            socks.pop(i).close()
            counts["closed by the server"] += 1
            open_one(i)
    for s in socks.values():
        s.close()
    out.send(counts)


class Flood:
    """Silent connections from loopback addresses 127.0.2.x, opened by a
    process of their own and opened again as the server closes them."""

    def __init__(self, port, count, sources):
        self.count = count
        ctx = multiprocessing.get_context("fork")
        self.ready, self.stop = ctx.Event(), ctx.Event()
        self.receive, send = ctx.Pipe(duplex=False)
        self.proc = ctx.Process(target=flood_process, daemon=True, args=(
            port, count, ["127.0.2.%d" % (1 + i % 250) for i in range(sources)], self.ready,
            self.stop, send))

    def start(self):
        self.proc.start()
        self.ready.wait(600)

    def finish(self):
        self.stop.set()
        counts = self.receive.recv() if self.receive.poll(120) else {}
        self.proc.join(30)
        if self.proc.is_alive():
            self.proc.kill()
        return "silent connections (%d at once): %s" % (
            self.count, ", ".join("%s %s" % kv for kv in counts.items()) or "no report")


def one_byte_process(port, sources, per_source, ready, stop, out):
    """The one-byte clients' own process: ``per_source`` connections from
    each of ``sources``, each sending the first byte of a request and
    nothing more; one the server closes (at its request deadline, or for
    room) is opened again at once, until ``stop``. Sends its counts
    through ``out``."""
    socks = {}
    counts = {"opened": 0, "closed by the server": 0, "answered 408": 0, "answered 503": 0,
              "connect errors": 0}

    def open_one(key):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5,
                                         source_address=(key[0], 0))
            s.sendall(b"P")
            socks[key] = s
            counts["opened"] += 1
        except OSError:
            counts["connect errors"] += 1

    keys = [(source, i) for i in range(per_source) for source in sources]
    for key in keys:
        open_one(key)
    ready.set()
    while not stop.is_set():
        poll = select.poll()
        by_fd = {}
        for key, s in socks.items():
            poll.register(s, select.POLLIN)
            by_fd[s.fileno()] = key
        for fd, _ in poll.poll(100):
            key = by_fd[fd]
            s = socks.pop(key)
            try:
                head = s.recv(64)
            except OSError:
                head = b""
            s.close()
            counts["closed by the server"] += 1
            for status in (408, 503):
                if head.startswith(b"HTTP/1.0 %d" % status):
                    counts["answered %d" % status] += 1
            if not stop.is_set():
                open_one(key)
        for key in keys:    # ones that could not connect before
            if key not in socks and not stop.is_set():
                open_one(key)
    for s in socks.values():
        s.close()
    out.send(counts)


class OneByte:
    """Connections that send one byte of a request and then nothing, from
    loopback addresses 127.0.5.x, opened again as the server closes them."""

    def __init__(self, port, sources, per_source):
        self.sources, self.per_source = sources, per_source
        ctx = multiprocessing.get_context("fork")
        self.ready, self.stop = ctx.Event(), ctx.Event()
        self.receive, send = ctx.Pipe(duplex=False)
        self.proc = ctx.Process(target=one_byte_process, daemon=True, args=(
            port, ONE_BYTE_SOURCES[:sources], per_source, self.ready, self.stop, send))

    def start(self):
        self.proc.start()
        self.ready.wait(60)
        time.sleep(1.0)  # every byte is at the server before the load starts

    def finish(self):
        self.stop.set()
        counts = self.receive.recv() if self.receive.poll(120) else {}
        self.proc.join(30)
        if self.proc.is_alive():
            self.proc.kill()
        return "one-byte connections (%d from each of %d addresses): %s" % (
            self.per_source, self.sources,
            ", ".join("%s %s" % kv for kv in counts.items()) or "no report")


def read_slowly(port, rate, stop, counts, lock):
    """Download /download/setup at about ``rate`` bytes/s, again and again,
    until ``stop``."""
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30,
                                          source_address=(READER_SOURCE, 0)) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                s.sendall(b"GET /download/setup HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
                got, total = b"", None
                while not stop.wait(0.1):
                    piece = s.recv(rate // 10)
                    if not piece:
                        break
                    with lock:
                        counts["bytes"] += len(piece)
                    if total is None:
                        got += piece
                        head, sep, _ = got.partition(b"\r\n\r\n")
                        if sep:
                            total = len(head) + 4 + int(head.lower().split(
                                b"content-length:")[1].split(b"\r\n")[0])
                            got = len(got)
                    else:
                        got += len(piece)
                else:
                    continue
                with lock:
                    counts["whole" if total is not None and got == total else "cut"] += 1
        except (OSError, ValueError, IndexError):
            with lock:
                counts["errors"] += 1
            stop.wait(0.1)


def readers_process(port, count, rate, ready, stop, out):
    """The slow readers' own process (so that their wake-ups do not take
    the load clients' turns); sends its counts through ``out``."""
    counts, lock, halt = {"whole": 0, "cut": 0, "errors": 0, "bytes": 0}, threading.Lock(), \
        threading.Event()
    began = time.monotonic()
    threads = [threading.Thread(target=read_slowly, args=(port, rate, halt, counts, lock),
                                daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    ready.set()
    stop.wait()
    halt.set()
    for t in threads:
        t.join(35)
    counts["seconds"] = time.monotonic() - began
    out.send(counts)


class Readers:
    """Clients that download /download/setup at about ``rate`` bytes/s each,
    again and again, from a process of their own."""

    def __init__(self, port, count, rate=12000):
        self.count = count
        ctx = multiprocessing.get_context("fork")
        self.ready, self.stop = ctx.Event(), ctx.Event()
        self.receive, send = ctx.Pipe(duplex=False)
        self.proc = ctx.Process(target=readers_process, daemon=True,
                                args=(port, count, rate, self.ready, self.stop, send))

    def start(self):
        self.proc.start()
        self.ready.wait(60)
        time.sleep(1.0)  # every reader is in its transfer before the load starts

    def finish(self):
        self.stop.set()
        c = self.receive.recv() if self.receive.poll(120) else None
        self.proc.join(30)
        if self.proc.is_alive():
            self.proc.kill()
        if c is None:
            return "slow readers: no report"
        return ("slow readers: %.1f KB/s each on average, %d whole downloads, %d cut, "
                "%d errors" % (c["bytes"] / 1000.0 / self.count / c["seconds"], c["whole"],
                               c["cut"], c["errors"]))


def run_phase(port, first, installs, clients, disturbance, time_limit, package_size):
    timings = {k: [] for k in KINDS}
    results, failures, busy = [], [], [0]
    lock = threading.Lock()
    next_n = [first]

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
                    busy[0] += isinstance(e, Busy)

    if disturbance is not None:
        disturbance.start()
    end = time.monotonic() + time_limit
    start = time.monotonic()
    workers = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
    for t in workers:
        t.start()
    for t in workers:
        t.join(max(0.0, end - time.monotonic()) + 35)
    took = time.monotonic() - start
    note = disturbance.finish() if disturbance is not None else None
    if len(results) + len(failures) < installs:
        failures.append("%d installations not done within %gs"
                        % (installs - len(results) - len(failures), time_limit))
    return timings, results, failures, took, note, busy[0]


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def report(name, timings, results, took, note, busy):
    print("%s: %d installations in %.2f s: %.1f installations/s, %.1f requests/s; "
          "%d refused with 503"
          % (name, len(results), took, len(results) / took, 3 * len(results) / took, busy))
    for kind in KINDS:
        ms = [t * 1000 for t in timings[kind]]
        print("  %-8s p50 %7.1f ms   p95 %7.1f ms   p99 %7.1f ms   (mean %.1f ms, n=%d)"
              % (kind, percentile(ms, 50), percentile(ms, 95), percentile(ms, 99),
                 statistics.fmean(ms) if ms else 0, len(ms)))
    if note:
        print("  " + note)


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


def fake_installer(path, size):
    """Random bytes of ``size`` with the parameter block as built."""
    block = bytearray((FILLER * 62)[:1224] + bytes(4096 - 1224))
    text = b"url(https://diroverizo.example/)own()"
    block[0:len(text)] = text
    block[40:40 + len(text)] = text
    with open(path, "wb") as f:
        f.write(os.urandom(size // 2))
        f.write(bytes(block))
        f.write(os.urandom(size - size // 2 - len(block)))


DISTURBANCES = ("trickle", "flood", "readers", "one-byte", "one-byte-spread")


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def main(argv=None):
    global PACKAGE_TARGET
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--installs", type=int, default=1000, help="installations per phase")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--slow", type=int, default=20, help="clients trickling a request")
    ap.add_argument("--flood", type=int, default=10000, help="silent connections")
    ap.add_argument("--flood-sources", type=int, default=100,
                    help="loopback addresses the silent connections come from (at most 250)")
    ap.add_argument("--readers", type=int, default=32, help="slow readers of the download")
    ap.add_argument("--one-byte", type=int, default=64,
                    help="one-byte connections from one address (default 64)")
    ap.add_argument("--one-byte-spread", default="6x50", metavar="AxN",
                    help="one-byte connections from A addresses, N each (default 6x50)")
    ap.add_argument("--only", default=",".join(DISTURBANCES), metavar="LIST",
                    help="the disturbed phases to run, each after a quiet one of its own "
                    "(default %s)" % ",".join(DISTURBANCES))
    ap.add_argument("--server", default=os.path.join(SERVER_DIR, "dvserver.py"),
                    help="the server program (default: this checkout's server/dvserver.py)")
    ap.add_argument("--package-kib", type=int, default=256, help="size of the package (KiB)")
    ap.add_argument("--installer-kib", type=int, default=4096, help="size of the installer (KiB)")
    ap.add_argument("--time-limit", type=float, default=600.0, help="seconds per phase at most")
    ap.add_argument("--server-arg", action="append", default=[],
                    help="extra argument for dvserver.py (repeatable)")
    args = ap.parse_args(argv)
    only = [name for name in args.only.split(",") if name]
    unknown = [name for name in only if name not in DISTURBANCES]
    spread = args.one_byte_spread.lower().split("x")
    if unknown or not only or len(spread) != 2 or not all(n.isdigit() and int(n) for n in spread) \
            or int(spread[0]) > len(ONE_BYTE_SOURCES):
        ap.error("--only takes some of %s; --one-byte-spread AxN with 1 <= A <= %d"
                 % (",".join(DISTURBANCES), len(ONE_BYTE_SOURCES)))
    spread = int(spread[0]), int(spread[1])
    PACKAGE_TARGET = package_target()
    files = raise_file_limit()
    if files < args.flood + 2 * args.clients + args.readers + args.one_byte \
            + spread[0] * spread[1] + 64:
        print("load: %d silent and %d one-byte connections need more open files than the "
              "limit of %d" % (args.flood, args.one_byte + spread[0] * spread[1], files),
              file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="dv-load-") as tmp:
        db = os.path.join(tmp, "central.db")
        pkg = os.path.join(tmp, "ZEZiduzude.zip")
        with zipfile.ZipFile(pkg, "w", zipfile.ZIP_STORED) as z:
            z.writestr("ZEZiduzude", os.urandom(args.package_kib * 1024))
        package_size = os.path.getsize(pkg)
        installer = os.path.join(tmp, "diroverizo-setup")
        fake_installer(installer, args.installer_kib * 1024)
        store = Store(db)
        digest = dvcrypto.password_digest(PASSWORD)
        for i in range(USERS):
            store.add_user("load%d" % i, digest, owner_name="load owner")
        cmd = [sys.executable, args.server, "--db", db,
               "--address", "127.0.0.1", "--port", "0", "--package", pkg, "--installer", installer,
               "--log", os.path.join(tmp, "requests.log")] + args.server_arg
        err = open(os.path.join(tmp, "server.stderr"), "w")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, text=True)
        phases = []
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 20)
            line = proc.stdout.readline() if ready else ""
            if not line.startswith("listening on 127.0.0.1:"):
                print("load: the server did not start: %r" % line, file=sys.stderr)
                return 1
            port = int(line.rsplit(":", 1)[1])
            print("server on 127.0.0.1:%d, %s; %d installations from %d clients per phase; "
                  "package %d bytes, installer %d bytes"
                  % (port, " ".join(args.server_arg) or "default options", args.installs,
                     args.clients, package_size, args.installer_kib * 1024))
            # Each disturbed phase follows a quiet one of its own, its
            # measure: the shared machine's load and the database change
            # during the run.
            disturbances = {
                "trickle": lambda: ("beside %d trickling clients" % args.slow,
                                    Trickle(port, args.slow)),
                "flood": lambda: ("beside %d silent connections" % args.flood,
                                  Flood(port, args.flood, args.flood_sources)),
                "readers": lambda: ("beside %d slow readers" % args.readers,
                                    Readers(port, args.readers)),
                "one-byte": lambda: ("beside %d one-byte connections from one address"
                                     % args.one_byte, OneByte(port, 1, args.one_byte)),
                "one-byte-spread": lambda: ("beside %d addresses x %d one-byte connections"
                                            % spread, OneByte(port, *spread)),
            }
            plan = []
            for name in only:
                plan += [("quiet", None), disturbances[name]()]
            for i, (name, disturbance) in enumerate(plan):
                phase = run_phase(port, i * args.installs, args.installs, args.clients,
                                  disturbance, args.time_limit, package_size)
                report(name, phase[0], phase[1], phase[3], phase[4], phase[5])
                phases.append((name, phase))
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            err.close()
        failures = [f for _, p in phases for f in p[2]]
        failures += check_rows(db, [r for _, p in phases for r in p[1]])
        login_ok = len(phases) == len(plan)
        for (_, before), (name, phase) in zip(phases[0::2], phases[1::2]):
            quiet = before[0]
            ratios = []
            for kind in KINDS:
                a, b = percentile(quiet[kind], 99), percentile(phase[0][kind], 99)
                ratios.append("%s %.2fx" % (kind, b / a if a else float("inf")))
                if kind == "login" and not (a and b / a <= 2.0):
                    login_ok = False
            print("p99 %s / the quiet phase before it: %s" % (name, ", ".join(ratios)))
            login = ["%s %.1f / %.1f ms = %.2fx" % (
                label, percentile(phase[0]["login"], p) * 1000,
                percentile(quiet["login"], p) * 1000,
                percentile(phase[0]["login"], p) / percentile(quiet["login"], p)
                if percentile(quiet["login"], p) else float("inf"))
                for label, p in (("p50", 50), ("p95", 95))]
            print("  login %s / quiet: %s; 503 answers %d (quiet %d)"
                  % (name, ", ".join(login), phase[5], before[5]))
        for f in failures[:20]:
            print("FAILED: %s" % f)
        ok = not failures and login_ok
        print("result: %s (%d failures, every computer row present exactly once: %s, login p99 "
              "within 2x of the quiet phase before it in every pair: %s)"
              % ("PASS" if ok else "FAIL", len(failures),
                 "yes" if not any("rows" in f or "MAC" in f for f in failures) else "no",
                 "yes" if login_ok else "no"))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
