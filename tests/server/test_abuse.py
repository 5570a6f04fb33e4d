"""What the server withstands from clients that mean harm: floods of
silent connections, readers that take a download slowly or not at all,
a neighbour behind the same address, password guessing and oversized
fields. Every test uses small limits of its own so that a few hundred
connections prove what the defaults do for thousands."""

import os
import select
import socket
import ssl
import tempfile
import threading
import time
import unittest

from serverhelp import (RunningServer, ServerCase, alta_fields, checkmail_fields,
                        installer_fixture, login_fields, machine_fields, make_tls_files,
                        package_zip, read_all, run_cli)

NEIGHBOUR = "127.0.0.2"


def answered(sock):
    """True when the server has closed ``sock`` or answered on it."""
    return bool(select.select([sock], [], [], 0)[0])


def wait_for(predicate, seconds):
    """Poll ``predicate`` until it holds or ``seconds`` pass; its last value."""
    end = time.monotonic() + seconds
    while not predicate() and time.monotonic() < end:
        time.sleep(0.05)
    return predicate()


class IdleFlood(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--workers", "4", "--queue", "16", "--per-address", "8")

    def test_silent_connections_neither_hold_workers_nor_pile_up(self):
        uid, _ = self.add_user("demo", "demo123")
        sources = ["127.0.1.%d" % i for i in range(1, 9)]
        flood = []          # (source, socket) in the order they were opened
        lone = self.srv.connect(timeout=10)   # a client that has not sent its request yet
        try:
            for source in sources:
                for _ in range(20):
                    flood.append((source, self.srv.connect(timeout=10, source=source)))

            def still_open():
                return [(src, i % 20) for i, (src, s) in enumerate(flood) if not answered(s)]

            # Eight per address are taken, the others get 503 at once. Of
            # the 65 silent ones taken, 16 (the queue's size) are kept: the
            # lone client's, the newest one of each flood address, and more
            # of the newest, since the flood's addresses have several each.
            wait_for(lambda: len(still_open()) == 15, 10)
            kept = still_open()
            self.assertFalse(answered(lone))
            self.assertEqual(len(kept), 15, kept)
            self.assertTrue(all(n < 8 for _, n in kept), kept)
            self.assertEqual({(src, 7) for src in sources} - set(kept), set(), kept)
            self.assertIn(sources[-1], [src for src, n in kept if n == 0])
            over_cap = flood[8][1].recv(200)
            self.assertTrue(over_cap.startswith(b"HTTP/1.0 503 "), over_cap)
            lines = self.srv.log_lines()
            self.assertEqual(sum(" 503 over 8 open connections from this address" in l
                                 for l in lines), 8 * 12, lines[-5:])
            self.assertEqual(sum("closed: silent" in l for l in lines), 65 - 16, lines[-5:])

            start = time.monotonic()
            status, answer, _ = self.srv.request("login", login_fields(b"demo", b"demo123"))
            took = time.monotonic() - start
            self.assertEqual((status, answer.get("USRID") if answer else None), (200, str(uid)))
            self.assertLess(took, 1.0, "the login waited behind the silent connections")
        finally:
            lone.close()
            for _, s in flood:
                s.close()


class OneByteConnections(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--workers", "4", "--per-address", "16", "--request-deadline", "2")

    def test_connections_that_send_one_byte_hold_no_worker(self):
        uid, _ = self.add_user("demo", "demo123")
        cases = {  # name -> loopback addresses the one-byte connections come from
            "one address": ["127.0.1.1"],
            "six addresses": ["127.0.1.%d" % i for i in range(2, 8)],
        }
        for name, sources in cases.items():
            with self.subTest(name):
                # As many from each address as it may open: four times the pool.
                held = [self.srv.connect(timeout=10, source=source)
                        for source in sources for _ in range(16)]
                try:
                    for s in held:
                        s.sendall(b"P")
                    time.sleep(0.2)     # every byte has arrived
                    self.assertFalse([s for s in held if answered(s)])
                    start = time.monotonic()
                    status, answer, _ = self.srv.request("login", login_fields(b"demo", b"demo123"))
                    took = time.monotonic() - start
                    self.assertEqual((status, (answer or {}).get("USRID")), (200, str(uid)))
                    self.assertLess(took, 1.0, "the login waited behind the one-byte connections")
                    # Each is cut off at its deadline (2 s here) with 408.
                    self.assertTrue(wait_for(lambda: all(answered(s) for s in held), 5))
                    for s in held:
                        self.assertTrue(s.recv(100).startswith(b"HTTP/1.0 408 "))
                finally:
                    for s in held:
                        s.close()


class SlowTlsClients(ServerCase, unittest.TestCase):
    package = False
    tls = True
    server_args = ("--workers", "4", "--per-address", "16", "--request-deadline", "2")

    def test_slow_handshakes_and_requests_hold_no_worker(self):
        uid, _ = self.add_user("demo", "demo123")

        def handshake_begun():
            s = socket.create_connection(("127.0.0.1", self.srv.port), timeout=10,
                                         source_address=("127.0.1.1", 0))
            s.sendall(b"\x16")     # the first byte of a ClientHello
            return s

        def request_begun():
            s = self.srv.connect(timeout=10, source="127.0.1.2")   # the whole handshake
            s.sendall(b"P")
            return s

        cases = {  # name -> (open one such connection, how its answer starts at its deadline)
            "one byte of a handshake": (handshake_begun, b""),
            "a handshake and one byte of a request": (request_begun, b"HTTP/1.0 408 "),
        }
        for name, (begin, ending) in cases.items():
            with self.subTest(name):
                held = [begin() for _ in range(16)]     # four times the pool
                try:
                    time.sleep(0.2)
                    start = time.monotonic()
                    status, answer, _ = self.srv.request("login", login_fields(b"demo", b"demo123"))
                    took = time.monotonic() - start
                    self.assertEqual((status, (answer or {}).get("USRID")), (200, str(uid)))
                    self.assertLess(took, 1.0, "the login waited behind the slow TLS clients")
                    for s in held:      # each ends at its deadline (2 s here)
                        self.assertTrue(s.recv(100).startswith(ending))
                    self.assertLess(time.monotonic() - start, 5)
                finally:
                    for s in held:
                        s.close()


class IncompleteFlood(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--incomplete", "8", "--per-address", "16")

    def test_beyond_the_limit_the_oldest_incomplete_of_a_busy_address_is_closed(self):
        lone = self.srv.connect(timeout=10, source=NEIGHBOUR)
        flood = []
        try:
            lone.sendall(b"P")
            time.sleep(0.2)
            for source in ("127.0.1.1", "127.0.1.2"):
                for _ in range(8):
                    s = self.srv.connect(timeout=10, source=source)
                    s.sendall(b"P")
                    flood.append(s)
                    time.sleep(0.02)    # in this order
            # 17 incomplete, 8 kept: the lone client's, and 7 of the flood's,
            # the newest of each address that still has several.
            self.assertTrue(wait_for(lambda: sum(answered(s) for s in flood) == 9, 5))
            time.sleep(0.2)
            self.assertEqual(sum(answered(s) for s in flood), 9)
            self.assertTrue(all(answered(s) for s in flood[:6]))
            self.assertFalse(any(answered(s) for s in flood[-6:]))
            self.assertFalse(answered(lone))
            lone.sendall(b"OST /main/execute.asp? HTTP/1.0\r\n\r\n")
            self.assertTrue(read_all(lone).startswith(b"HTTP/1.0 405 "))
            self.assertEqual(sum("closed: incomplete for" in l for l in self.srv.log_lines()), 9)
        finally:
            lone.close()
            for s in flood:
                s.close()


class DeadlineFromAccept(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--workers", "1", "--request-deadline", "1")

    def test_time_waiting_for_a_worker_counts_against_the_deadline(self):
        first = self.srv.connect(timeout=10)
        first.sendall(b"GET /")               # holds the only worker until its deadline
        time.sleep(0.1)
        second = self.srv.connect(timeout=10)
        start = time.monotonic()
        second.sendall(b"GET /")              # waits in the queue meanwhile
        try:
            got = second.recv(100)
            took = time.monotonic() - start
        finally:
            first.close()
            second.close()
        self.assertTrue(got.startswith(b"HTTP/1.0 408 "), got)
        # Its deadline ran from its accept: about 1 s, not 1 s after a
        # worker took it (about 2 s).
        self.assertLess(took, 1.5)


def big_installer(folder, size=16 << 20):
    """An installer file of ``size`` bytes with its parameter block."""
    data, (off,) = installer_fixture(seed=5, before=1000, after=1000)
    path = os.path.join(folder, "big-setup")
    with open(path, "wb") as f:
        f.write(data[:off + 4096])
        f.write(b"\x5a" * (size - len(data)))
        f.write(data[off + 4096:])
    return path


def stalled_download(port, request=b"GET /download/setup HTTP/1.0\r\n\r\n"):
    """A download whose reader takes nothing: a tiny receive buffer, no reads."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    return s


def read_paced(sock, piece, every, stop_after):
    """Read ``piece`` bytes each ``every`` seconds until the server closes
    or ``stop_after`` seconds pass; (bytes read, seconds, closed by server)."""
    start, total = time.monotonic(), 0
    while time.monotonic() - start < stop_after:
        try:
            got = sock.recv(piece)
        except (ConnectionResetError, socket.timeout):
            return total, time.monotonic() - start, True
        if not got:
            return total, time.monotonic() - start, True
        total += len(got)
        time.sleep(every)
    return total, time.monotonic() - start, False


class SlowReaders(unittest.TestCase):
    def start(self, *args):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.size = 16 << 20
        srv = RunningServer(tmp.name, package=package_zip(os.path.join(tmp.name, "p.zip")),
                            installer=big_installer(tmp.name, self.size), extra=args)
        self.addCleanup(srv.stop)
        return srv

    def test_readers_that_take_nothing_hold_no_worker(self):
        srv = self.start("--workers", "2")
        run_cli("--db", srv.db, "add-user", "--login", "demo", stdin="demo123\n")
        readers = [stalled_download(srv.port) for _ in range(4)]
        try:
            time.sleep(0.5)     # each has its headers and as much as the buffers hold
            start = time.monotonic()
            _, answer, _ = srv.request("login", login_fields(b"demo", b"demo123"))
            self.assertIn("USRID", answer or {})
            self.assertLess(time.monotonic() - start, 1.0, "the login waited for the readers")
            # A reader that does read gets the whole file beside them.
            with srv.connect() as s:
                s.sendall(b"GET /download/setup HTTP/1.0\r\n\r\n")
                total, _, closed = read_paced(s, 1 << 20, 0, 30)
            self.assertTrue(closed)
            self.assertGreater(total, self.size)
        finally:
            for r in readers:
                r.close()

    def test_transfers_below_the_rate_or_over_the_limit_are_cut(self):
        cases = {
            "reads nothing": (("--min-rate", "100000000", "--rate-window", "1"), None, "below"),
            "reads slowly but steadily": (("--min-rate", "1", "--transfer-limit", "1.5"),
                                          0.05, "over the limit"),
        }
        for name, (args, every, logged) in cases.items():
            with self.subTest(name):
                srv = self.start(*args)
                s = stalled_download(srv.port)
                start, stop, got = time.monotonic(), threading.Event(), [0]

                def read():
                    while every is not None and not stop.wait(every):
                        try:
                            piece = s.recv(16384)
                        except OSError:
                            return
                        if not piece:
                            return
                        got[0] += len(piece)

                reader = threading.Thread(target=read)
                reader.start()
                try:
                    cut = wait_for(lambda: [l for l in srv.log_lines() if "transfer cut" in l], 10)
                    took = time.monotonic() - start
                finally:
                    stop.set()
                    reader.join(10)
                    s.close()
                self.assertEqual(len(cut), 1, srv.log_lines()[-3:])
                self.assertIn(logged, cut[0])
                self.assertLess(took, 4.0)
                self.assertLess(got[0], self.size)
                srv.stop()


class HandedOffConnections(unittest.TestCase):
    def test_a_finished_download_frees_its_place_of_the_address(self):
        for tls in (False, True):
            with self.subTest(tls=tls), tempfile.TemporaryDirectory() as tmp:
                args, client = ["--per-address", "1"], None
                if tls:
                    ca, cert, key = make_tls_files(tmp)
                    args += ["--tls-cert", cert, "--tls-key", key]
                    client = ssl.create_default_context(cafile=ca)
                srv = RunningServer(tmp, package=package_zip(os.path.join(tmp, "p.zip")),
                                    installer=big_installer(tmp, 1 << 20), extra=args,
                                    client_tls=client)
                try:
                    # One connection at a time: each must have been closed
                    # and uncounted for the next to be served.
                    for _ in range(3):
                        status, _, body = srv.get("download/setup")
                        self.assertEqual((status, len(body)), (200, 1 << 20))
                    self.assertEqual(srv.get("main/execute.asp?")[0], 400)
                    self.assertFalse([l for l in srv.log_lines()
                                      if "transfer cut" in l or "failed" in l or "error" in l])
                finally:
                    srv.stop()


class SharedAddress(ServerCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.uid, _ = self.add_user("victim", "s3cret")
        self.usrid = str(self.uid).encode()

    def test_a_registration_uses_the_login_up(self):
        self.log_in("victim", "s3cret")
        _, mine, _ = self.srv.request("machine", machine_fields(self.usrid))
        self.assertIn("SRVID", mine)
        before = self.srv.snapshot()
        # A neighbour behind the same address, who read the user id on the
        # wire, tries a computer of its own and then the victim's MAC.
        for mac in (b"02:00:00:00:00:99", b"00:16:3E:12:34:56"):
            with self.subTest(mac=mac):
                _, theirs, _ = self.srv.request("machine", machine_fields(
                    self.usrid, name=b"intruder", crc=b"9", mac=mac))
                self.assertEqual(list(theirs), ["MSG"])
        self.assertEqual(self.srv.snapshot(), before)

    def test_each_login_allows_one_registration(self):
        # Two installers behind one address, logged in to one account.
        for _ in range(2):
            self.log_in("victim", "s3cret")
        answers = [self.srv.request("machine", machine_fields(
            self.usrid, name=b"pc%d" % i, mac=b"02:00:00:00:01:%02d" % i))[1] for i in range(3)]
        self.assertEqual([list(a) for a in answers],
                         [["SRVID", "RndPass"], ["SRVID", "RndPass"], ["MSG"]])
        self.assertEqual(len(self.srv.rows("computers")), 2)

    def test_racing_requests_share_one_grant(self):
        self.log_in("victim", "s3cret")
        answers, lock = [], threading.Lock()

        def register(i):
            got = self.srv.request("machine", machine_fields(self.usrid, name=b"pc%d" % i,
                                                             mac=b"02:00:00:00:00:%02d" % i))[1]
            with lock:
                answers.append(got)

        threads = [threading.Thread(target=register, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(sorted(list(a) for a in answers), [["MSG"]] * 7 + [["SRVID", "RndPass"]])
        self.assertEqual(len(self.srv.rows("computers")), 1)

    def test_a_refused_registration_keeps_the_grant(self):
        self.log_in("victim", "s3cret")
        _, refused, _ = self.srv.request("machine", machine_fields(self.usrid, name=b"  "))
        self.assertIn("name", refused["MSG"])
        _, answer, _ = self.srv.request("machine", machine_fields(self.usrid))
        self.assertIn("SRVID", answer)

    def test_registering_a_known_mac_again_never_clears_its_digest(self):
        self.log_in("victim", "s3cret")
        _, first, _ = self.srv.request("machine", machine_fields(self.usrid))
        self.log_in("victim", "s3cret")
        _, again, _ = self.srv.request("machine", machine_fields(self.usrid, name=b"renamed",
                                                                 crc=b"9"))
        self.assertEqual(again["SRVID"], first["SRVID"])
        (row,) = self.srv.rows("computers")
        self.assertEqual((row["name"], row["crc"], row["pwd_digest"]),
                         ("renamed", 9, first["RndPass"]))


class LoginAttempts(ServerCase):
    package = False

    def setUp(self):
        super().setUp()
        self.victim, _ = self.add_user("victim", "s3cret")
        self.other, _ = self.add_user("other", "0ther-pw")

    def attempts(self, login, password, source=None):
        status, answer, _ = self.srv.request("login", login_fields(login, password), source=source)
        self.assertEqual(status, 200)
        return answer


class Guessing(LoginAttempts, unittest.TestCase):
    # The account's ceiling over all addresses is out of reach here: this
    # is about one guessing address.
    server_args = ("--lock-cap", "0.8", "--account-ceiling", "1000")

    def test_guesses_at_one_account_are_stopped(self):
        counts, lock = {"wrong": 0, "locked": 0}, threading.Lock()
        end = time.monotonic() + 1.5

        def guess(t):
            i = 0
            while time.monotonic() < end:
                msg = self.attempts(b"victim", b"guess-%d-%d" % (t, i)).get("MSG", "")
                with lock:
                    counts["locked" if "Too many failed logins" in msg else "wrong"] += 1
                i += 1

        threads = [threading.Thread(target=guess, args=(t,)) for t in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        # Five free failures (and the guesses in flight when the fifth is
        # counted), then locks of 0.8 s at most: one more guess each time
        # one ends.
        self.assertLessEqual(counts["wrong"], 5 + 4 + 3, counts)
        self.assertGreater(counts["locked"], 0, counts)
        # While locked, even the right password is refused from the guessing
        # address; the owner, from an address of their own, logs in, and
        # other users log in.
        self.attempts(b"victim", b"wrong")
        self.assertIn("Too many failed logins", self.attempts(b"victim", b"s3cret").get("MSG", ""))
        self.assertEqual(self.attempts(b"victim", b"s3cret", NEIGHBOUR).get("USRID"),
                         str(self.victim))
        for source in (None, NEIGHBOUR):
            with self.subTest(source=source):
                self.assertEqual(self.attempts(b"other", b"0ther-pw", source)["USRID"],
                                 str(self.other))
        # The lock ends (--lock-cap 0.8 s here, 300 s by default).
        deadline = time.monotonic() + 5
        while "MSG" in self.attempts(b"victim", b"s3cret") and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertIn("USRID", self.attempts(b"victim", b"s3cret"))


class GuessingFromManyAddresses(LoginAttempts, unittest.TestCase):
    server_args = ("--account-ceiling", "3")

    def test_over_the_ceiling_only_addresses_that_failed_are_refused(self):
        guessers = ["127.0.1.%d" % i for i in range(1, 4)]
        for source in guessers:
            self.assertIn("Incorrect", self.attempts(b"victim", b"guess", source)["MSG"])
        for source in guessers:     # even with the right password
            with self.subTest(source=source):
                self.assertIn("Too many failed logins",
                              self.attempts(b"victim", b"s3cret", source).get("MSG", ""))
        for source in (None, NEIGHBOUR):
            with self.subTest(source=source):
                self.assertEqual(self.attempts(b"victim", b"s3cret", source).get("USRID"),
                                 str(self.victim))
        self.assertEqual(self.attempts(b"other", b"0ther-pw", guessers[0]).get("USRID"),
                         str(self.other))
        self.assertIn("too many failed logins of this account from many addresses",
                      "\n".join(self.srv.log_lines()))


class GuessingFromOneAddress(LoginAttempts, unittest.TestCase):
    def test_guesses_from_one_address_over_many_accounts_are_stopped(self):
        answers = [self.attempts(b"nobody%d" % i, b"pw", NEIGHBOUR) for i in range(24)]
        self.assertTrue(all("Incorrect" in a["MSG"] for a in answers[:20]), answers[:20])
        self.assertIn("Too many failed logins", answers[21]["MSG"])
        self.assertIn("Too many failed logins", self.attempts(b"other", b"0ther-pw",
                                                              NEIGHBOUR)["MSG"])
        self.assertEqual(self.attempts(b"other", b"0ther-pw")["USRID"], str(self.other))


class BusyAddress(LoginAttempts, unittest.TestCase):
    server_args = ("--login-failures", "2", "--address-failures", "2")

    def test_many_good_logins_at_once_from_one_address_lock_nothing(self):
        answers, lock = [], threading.Lock()

        def log_in(login, password):
            got = self.attempts(login, password)
            with lock:
                answers.append(sorted(got))

        threads = [threading.Thread(target=log_in, args=pair)
                   for pair in [(b"victim", b"s3cret"), (b"other", b"0ther-pw")] * 8]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(answers, [["OWNID", "USRID"]] * 16)


class FieldLengths(ServerCase, unittest.TestCase):
    package = False

    def test_values_longer_than_the_installers_fields_are_refused(self):
        uid, _ = self.add_user("demo", "demo123")
        usrid = str(uid).encode()

        def alta(i, **over):
            fields = alta_fields(b"u%d" % i, b"pw", b"u%d@example.com" % i)
            return [(n, over.get(n, v)) for n, v in fields]

        def checkmail(i, **over):
            return [(n, over.get(n, v)) for n, v in checkmail_fields(b"c%d@example.com" % i)]

        def machine(i, **over):
            self.log_in("demo", "demo123")
            fields = machine_fields(usrid, mac=b"02:00:00:00:01:%02d" % i)
            return [(n, over.get(n, v)) for n, v in fields]

        # (script, make fields, field, longest accepted value, what the MSG names)
        cases = [
            ("alta", alta, "name", b"n" * 49, "name"),
            ("alta", alta, "surname", b"s" * 49, "surname"),
            ("alta", alta, "company", b"c" * 49, "company"),
            ("alta", alta, "telf", b"5" * 49, "telephone number"),
            ("alta", alta, "login", b"l" * 24, "user name"),
            ("alta", alta, "pad", b"0" * 4, "pad"),
            ("alta", alta, "lang", b"E" * 1023, "language"),
            ("CheckMail", checkmail, "name", b"n" * 49, "name"),
            ("CheckMail", checkmail, "country", b"C" * 1023, "country"),
            ("machine", machine, "login", b"p" * 1023, "computer name"),
            ("machine", machine, "mac", b"0" * 31, "MAC address"),
        ]
        for i, (script, make, field, longest, what) in enumerate(cases):
            with self.subTest(script=script, field=field):
                status, answer, _ = self.srv.request(script, make(2 * i, **{field: longest}))
                self.assertEqual(status, 200)
                self.assertNotIn("MSG", answer)
                before = self.srv.snapshot()
                for too_long in (longest + b"x", longest * 100):
                    status, answer, _ = self.srv.request(script, make(2 * i + 1, **{field: too_long}))
                    self.assertEqual(status, 200)
                    self.assertEqual(answer, {"MSG": "The %s may have at most %d characters."
                                              % (what, len(longest))})
                self.assertEqual(self.srv.snapshot(), before)
        # Longer than any valid address: refused for its length before the address check.
        for script, make in (("alta", alta), ("CheckMail", checkmail)):
            _, answer, _ = self.srv.request(script, make(99, mail=b"m" * 300))
            self.assertEqual(answer, {"MSG": "The e-mail address may have at most 299 characters."})

    def test_an_unauthenticated_request_cannot_store_big_fields(self):
        big = b"x" * 100000
        status, answer, _ = self.srv.request("alta", [(n, big if n in ("name", "company") else v)
                                                      for n, v in alta_fields(b"big", b"pw",
                                                                              b"big@example.com")])
        self.assertEqual(status, 200)
        self.assertEqual(list(answer), ["MSG"])
        self.assertEqual([u["login"] for u in self.srv.rows("users")], [])


if __name__ == "__main__":
    unittest.main()
