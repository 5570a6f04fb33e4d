"""What the server refuses to give away or to be held by: credentials,
references to records of others, slow and many clients, the stamped
download's address, readable files; and its TLS side."""

import os
import socket
import sqlite3
import ssl
import stat
import subprocess
import sys
import threading
import time
import unittest
import warnings

from serverhelp import (DVSERVER, RunningServer, ServerCase, alta_fields, dvcrypto,
                        installer_fixture, login_fields, machine_fields, parse_answer, read_all,
                        run_cli)
import stamp  # after serverhelp, which puts the server folder on the path

OTHER = "127.0.0.2"   # a second client address on the loopback network


class Credentials(ServerCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.uid, self.oid = self.add_user("victim", "s3cret")
        self.digest = dvcrypto.password_digest(b"s3cret")

    def test_anonymous_machine_request_for_another_users_id_is_refused(self):
        # The victim logs in from 127.0.0.1; nobody logged in from OTHER.
        self.log_in("victim", "s3cret")
        before = self.srv.snapshot()
        cases = {"no crc (asks for RndPass)": machine_fields(str(self.uid).encode()),
                 "with crc": machine_fields(str(self.uid).encode(), crc=b"7")}
        for name, fields in cases.items():
            with self.subTest(name):
                status, answer, raw = self.srv.request("machine", fields, source=OTHER)
                self.assertEqual(status, 200)
                self.assertEqual(list(answer), ["MSG"])
                self.assertIn("unknown", answer["MSG"])
                plain = dvcrypto.decrypt_hex_narrow(raw.decode(), dvcrypto.FIELD_KEY)
                self.assertNotIn(self.digest.encode(), plain.upper())
        self.assertEqual(self.srv.snapshot(), before)

    def test_unknown_user_and_user_without_login_get_the_same_answer(self):
        _, stranger, _ = self.srv.request("machine", machine_fields(b"4242424242424242"))
        _, unlogged, _ = self.srv.request("machine", machine_fields(str(self.uid).encode()))
        self.assertEqual(stranger, unlogged)
        self.assertEqual(self.srv.rows("computers"), [])

    def test_no_answer_of_the_installer_road_carries_the_digest(self):
        answers = [self.srv.request("login", login_fields(b"victim", b"s3cret"))[2],
                   self.srv.request("machine", machine_fields(str(self.uid).encode()))[2],
                   self.srv.request("alta", alta_fields(b"fresh", b"pw", b"f@example.com"))[2]]
        for raw in answers:
            plain = dvcrypto.decrypt_hex_narrow(raw.decode(), dvcrypto.FIELD_KEY)
            self.assertNotIn(self.digest.encode(), plain.upper())
        (computer,) = self.srv.rows("computers")
        self.assertNotEqual(computer["pwd_digest"], self.digest)

    def test_new_account_may_register_its_computer_without_a_login(self):
        _, answer, _ = self.srv.request("alta", alta_fields(b"newbie", b"pw", b"n@example.com"))
        uid = answer["USRID"].encode()
        _, elsewhere, _ = self.srv.request("machine", machine_fields(uid), source=OTHER)
        self.assertIn("MSG", elsewhere)
        _, here, _ = self.srv.request("machine", machine_fields(uid))
        self.assertIn("SRVID", here)
        self.assertIn("RndPass", here)

    def test_identifiers_are_random_63_bit_numbers(self):
        ids = {self.uid, self.oid}
        for i in range(4):
            _, answer, _ = self.srv.request("alta", alta_fields(b"u%d" % i, b"pw", b"u%d@example.com" % i))
            ids.add(int(answer["USRID"]))
            self.srv.request("machine", machine_fields(answer["USRID"].encode(),
                                                       mac=b"00:00:00:00:00:0%d" % i))
        ids |= {c["id"] for c in self.srv.rows("computers")}
        ids |= {o["id"] for o in self.srv.rows("owners")}
        self.assertEqual(len(ids), 2 + 4 + 4 + 4)
        self.assertTrue(all(1 <= i < 2**63 for i in ids), ids)
        # Sequential numbers would all be small; random ones almost never are.
        self.assertGreater(min(ids), 2**40, ids)


class CredentialWindow(ServerCase, unittest.TestCase):
    server_args = ("--auth-window", "0")

    def test_login_outside_the_window_allows_nothing(self):
        uid, _ = self.add_user("demo", "demo123")
        self.log_in("demo", "demo123")
        _, answer, _ = self.srv.request("machine", machine_fields(str(uid).encode()))
        self.assertEqual(list(answer), ["MSG"])
        self.assertEqual(self.srv.rows("computers"), [])


class References(ServerCase, unittest.TestCase):
    def test_new_account_naming_an_unknown_owner_is_refused(self):
        _, oid = self.add_user("reseller", "pw")
        before = self.srv.snapshot()
        for own in (b"77", b"%d" % (oid + 1), b"9223372036854775807"):
            with self.subTest(own=own):
                status, answer, _ = self.srv.request("alta", alta_fields(b"ana", b"x", b"a@example.com",
                                                                         own=own))
                self.assertEqual(status, 200)
                self.assertEqual(list(answer), ["MSG"])
                self.assertIn("unknown", answer["MSG"])
        self.assertEqual(self.srv.snapshot(), before)
        # no owner at all (an unstamped installer sends 0): an owner of its own
        _, answer, _ = self.srv.request("alta", alta_fields(b"ana", b"x", b"a@example.com", own=b"0"))
        self.assertIn("USRID", answer)
        self.assertEqual(len(self.srv.rows("owners")), 2)

    def test_removal_notice_for_an_unknown_id_changes_nothing(self):
        uid, _ = self.add_user("demo", "demo123")
        self.log_in("demo", "demo123")
        _, answer, _ = self.srv.request("machine", machine_fields(str(uid).encode()))
        cid = int(answer["SRVID"])
        before = self.srv.snapshot()
        for other in (cid + 1, cid - 1, 1, 2**63 - 1):
            with self.subTest(other=other):
                status, _, body = self.srv.get("main/execute.asp?" + dvcrypto.encrypt_narrow_hex(
                    b"c=1&k=%d" % other, dvcrypto.DEFAULT_PWD))
                self.assertEqual(status, 404)
                self.assertEqual(list(parse_answer(body)), ["MSG"])
        self.assertEqual(self.srv.snapshot(), before)


def trickle(port, data, every, stop, result):
    """Send ``data`` one byte each ``every`` seconds until the server closes
    the connection or ``stop`` is set; result gets (seconds, first bytes)."""
    start = time.monotonic()
    got = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.settimeout(every)
            for i in range(len(data)):
                if stop.is_set():
                    break
                try:
                    s.sendall(data[i:i + 1])
                except OSError:
                    break
                try:
                    piece = s.recv(4096)
                    if not piece:
                        break
                    got += piece
                    break
                except socket.timeout:
                    continue
                except OSError:
                    break
            s.settimeout(5)
            try:
                got += read_all(s)
            except OSError:
                pass
    except OSError as e:
        got = repr(e).encode()
    result.append((time.monotonic() - start, got[:40]))


LOGIN_HEAD = (b"POST /main/interfaces/login.asp?ran=1&psum=0 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              b"Content-Length: 400\r\n\r\n" + b"x" * 400)


class SlowClients(ServerCase, unittest.TestCase):
    server_args = ("--request-deadline", "1", "--workers", "4")

    def test_slow_clients_are_cut_off_at_the_deadline_while_a_login_completes(self):
        self.add_user("demo", "demo123")
        stop, results = threading.Event(), []
        slow = [threading.Thread(target=trickle, args=(self.srv.port, LOGIN_HEAD, 0.05, stop, results))
                for _ in range(3)]
        for t in slow:
            t.start()
        try:
            time.sleep(0.2)   # the slow ones hold three of the four workers now
            start = time.monotonic()
            _, answer, _ = self.srv.request("login", login_fields(b"demo", b"demo123"))
            took = time.monotonic() - start
            self.assertIn("USRID", answer)
            self.assertLess(took, 0.8, "the login waited for the slow clients")
        finally:
            for t in slow:
                t.join(20)
            stop.set()
        self.assertEqual(len(results), 3)
        for seconds, got in results:
            self.assertTrue(got.startswith(b"HTTP/1.0 408 "), got)
            self.assertGreater(seconds, 0.9)
            self.assertLess(seconds, 4.0)


class FullQueue(ServerCase, unittest.TestCase):
    server_args = ("--request-deadline", "2", "--workers", "1", "--queue", "1", "--max-body", "10")

    def test_over_the_pool_and_its_queue_a_client_gets_503_at_once(self):
        # Complete requests that keep a worker: a body over the limit is
        # refused unread, and the worker then reads what the client still
        # sends for a while (2 s) so that it sees the answer. A request
        # still incomplete would wait without a worker or a queue place.
        oversized = (b"POST /main/interfaces/login.asp?ran=1&psum=0 HTTP/1.0\r\n"
                     b"Content-Length: 100\r\n\r\n")
        holder = socket.create_connection(("127.0.0.1", self.srv.port))   # takes the worker
        holder.sendall(oversized)
        time.sleep(0.2)
        waiting = socket.create_connection(("127.0.0.1", self.srv.port))  # waits in the queue
        waiting.sendall(oversized)
        time.sleep(0.2)
        try:
            start = time.monotonic()
            status, headers, _ = self.srv.get("main/execute.asp?")
            self.assertEqual(status, 503)
            self.assertLess(time.monotonic() - start, 1.0)
            self.assertEqual(headers.get("retry-after"), "1")
        finally:
            holder.close()
            waiting.close()
        # the pool is free again once the two have gone
        deadline = time.monotonic() + 10
        while self.srv.get("main/execute.asp?")[0] == 503 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.srv.get("main/execute.asp?")[0], 400)


class Backlog(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--backlog", "5")

    def test_listen_backlog_is_at_least_128(self):
        ss = "/usr/bin/ss" if os.path.exists("/usr/bin/ss") else "/bin/ss"
        if not os.path.exists(ss):
            self.skipTest("no ss to read the listening socket's backlog")
        out = subprocess.run([ss, "-ltnH", "sport = :%d" % self.srv.port], capture_output=True,
                             text=True, timeout=30).stdout.split()
        # LISTEN <waiting> <backlog> <address:port> ...
        self.assertEqual(out[0], "LISTEN", out)
        self.assertEqual(int(out[2]), 128, out)


class StartRefusals(unittest.TestCase):
    def run_server(self, *args):
        with_db = [sys.executable, DVSERVER, "--db", os.path.join(self.tmp, "c.db")] + list(args)
        return subprocess.run(with_db, capture_output=True, text=True, timeout=30)

    def setUp(self):
        import tempfile
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name
        self.installer = os.path.join(self.tmp, "setup")
        with open(self.installer, "wb") as f:
            f.write(b"x")

    def tearDown(self):
        self._tmp.cleanup()

    def test_off_loopback_without_public_url_the_download_is_refused_at_start(self):
        for address in ("0.0.0.0", "::", "192.0.2.1"):
            with self.subTest(address=address):
                p = self.run_server("--address", address, "--port", "0", "--installer", self.installer)
                self.assertEqual(p.returncode, 2)
                self.assertIn("--public-url", p.stderr)
                self.assertNotIn("listening", p.stdout)

    def test_tls_needs_both_files_and_a_usable_pair(self):
        cert = os.path.join(self.tmp, "cert.pem")
        with open(cert, "w") as f:
            f.write("not a certificate\n")
        for args, text in ((["--tls-cert", cert], "go together"),
                           (["--tls-cert", cert, "--tls-key", cert], "cannot use the certificate")):
            with self.subTest(args=args):
                p = self.run_server("--port", "0", *args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(text, p.stderr)


class PrivateFiles(unittest.TestCase):
    def test_database_and_its_wal_files_are_0600_in_a_0700_folder(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            old = os.umask(0o022)
            try:
                srv = RunningServer(os.path.join(tmp), extra=("--db", os.path.join(tmp, "new", "c.db")))
            finally:
                os.umask(old)
            reader = None
            try:
                # An open connection keeps the WAL files in place for the look.
                reader = sqlite3.connect(os.path.join(tmp, "new", "c.db"))
                reader.execute("SELECT count(*) FROM users").fetchall()
                run_cli("--db", os.path.join(tmp, "new", "c.db"), "add-user", "--login", "demo",
                        stdin="pw\n")
                srv.request("login", login_fields(b"demo", b"pw"))
                folder = os.path.join(tmp, "new")
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
                names = sorted(os.listdir(folder))
                self.assertIn("c.db", names)
                self.assertIn("c.db-wal", names)
                for name in names:
                    with self.subTest(name):
                        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600)
            finally:
                if reader is not None:
                    reader.close()
                srv.stop()

    def test_an_existing_readable_database_is_made_private(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            db = os.path.join(tmp, "c.db")
            run_cli("--db", db, "add-user", "--login", "demo", stdin="pw\n")
            os.chmod(db, 0o644)
            run_cli("--db", db, "show")
            self.assertEqual(stat.S_IMODE(os.stat(db).st_mode), 0o600)


class BigDownload(ServerCase, unittest.TestCase):
    """The stamped download is sent in pieces: the server's peak memory does
    not grow with the installer's size."""

    installer = True

    def setUp(self):
        super().setUp()
        self.srv.stop()
        size = 48 << 20
        inst = os.path.join(self.tmp, "big-setup")
        data, (off,) = installer_fixture(seed=3, before=1000, after=1000)
        with open(inst, "wb") as f:
            f.write(data[:off])
            f.write(b"\xa5" * (size // 2))
            f.write(data[off:off + 4096])
            f.write(b"\x5a" * (size // 2))
        self.big, self.block_at, self.size = inst, off + size // 2, os.path.getsize(inst)
        self.srv = RunningServer(self.tmp, package=self.package_path, installer=inst)

    def peak_kib(self):
        with open("/proc/%d/status" % self.srv.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        self.skipTest("no VmHWM")

    def test_peak_memory_does_not_follow_the_installer_size(self):
        self.srv.get("main/execute.asp?")
        before = self.peak_kib()
        with self.srv.connect() as s:
            s.sendall(b"GET /download/setup HTTP/1.0\r\n\r\n")
            total, head, block = 0, b"", b""
            while True:
                piece = s.recv(1 << 16)
                if not piece:
                    break
                if not head:
                    head = piece
                total += len(piece)
        header_end = head.index(b"\r\n\r\n") + 4
        self.assertTrue(head.startswith(b"HTTP/1.0 200 "), head[:80])
        self.assertEqual(total - header_end, self.size)
        grown = self.peak_kib() - before
        self.assertLess(grown, 16 << 10, "peak memory grew by %d KiB for a %d MiB installer"
                        % (grown, self.size >> 20))


class Tls(ServerCase, unittest.TestCase):
    tls = True
    installer = True
    server_args = ("--request-deadline", "1")

    def test_installer_road_over_tls(self):
        uid, _ = self.add_user("demo", "demo123")
        self.assertEqual(self.log_in("demo", "demo123"), uid)
        _, answer, _ = self.srv.request("machine", machine_fields(str(uid).encode()))
        self.assertIn("SRVID", answer)
        status, _, body = self.srv.get("download/setup")
        self.assertEqual(status, 200)
        self.assertTrue(stamp.block_text(body).startswith(b"url(https://127.0.0.1:%d/)own()sha256("
                                                          % self.srv.port))

    def test_a_plain_http_client_gets_no_answer(self):
        with socket.create_connection(("127.0.0.1", self.srv.port), timeout=10) as s:
            s.sendall(b"GET /main/execute.asp? HTTP/1.0\r\n\r\n")
            got = read_all(s)
        self.assertNotIn(b"HTTP/1.0", got)

    def test_old_protocol_versions_are_refused(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_verify_locations(self.ca)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                ctx.minimum_version = ssl.TLSVersion.TLSv1
                ctx.maximum_version = ssl.TLSVersion.TLSv1_1
        except (ValueError, ssl.SSLError):
            self.skipTest("this ssl module cannot offer TLS 1.1 or older")
        with socket.create_connection(("127.0.0.1", self.srv.port), timeout=10) as s:
            with self.assertRaises(ssl.SSLError):
                ctx.wrap_socket(s, server_hostname="localhost")

    def test_a_client_that_never_completes_the_handshake_is_dropped(self):
        self.add_user("demo", "demo123")
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.srv.port), timeout=10) as silent:
            silent.sendall(b"\x16\x03\x01")   # the start of a ClientHello, and no more
            self.assertIn("USRID", self.srv.request("login", login_fields(b"demo", b"demo123"))[1])
            self.assertEqual(silent.recv(100), b"")
        self.assertLess(time.monotonic() - start, 5)
        self.assertTrue(any("TLS handshake failed: not complete within 1s" in l
                            for l in self.srv.log_lines()))


if __name__ == "__main__":
    unittest.main()
