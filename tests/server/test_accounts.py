"""The account scripts against the real server command on a loopback port."""

import random
import threading
import unittest

from serverhelp import (ServerCase, alta_fields, checkmail_fields, dvcrypto, login_fields,
                        machine_fields, parse_answer)

DIGEST_DEMO = dvcrypto.password_digest(b"demo123")


class Login(ServerCase, unittest.TestCase):
    def test_known_user_gets_user_and_owner_ids(self):
        uid, oid = self.add_user("demo", "demo123")
        status, answer, raw = self.srv.request("login", login_fields(b"demo", b"demo123"))
        self.assertEqual(status, 200)
        self.assertEqual(answer, {"USRID": str(uid), "OWNID": str(oid)})
        self.assertRegex(raw.decode(), r"\A[0-9A-F]+\Z", "answer must be upper-case hex alone")

    def test_login_name_is_matched_without_case(self):
        uid, _ = self.add_user("Demo", "demo123")
        _, answer, _ = self.srv.request("login", login_fields(b"dEMO", b"demo123"))
        self.assertEqual(answer.get("USRID"), str(uid))

    def test_code_is_sent_when_the_user_has_one(self):
        self.add_user("carded", "pw", "--code", "K-77")
        _, answer, _ = self.srv.request("login", login_fields(b"carded", b"pw"))
        self.assertEqual(answer.get("CODE"), "K-77")

    def test_bad_credentials_get_a_message(self):
        self.add_user("demo", "demo123")
        for login, password in ((b"demo", b"demo124"), (b"nobody", b"demo123"), (b"", b"")):
            with self.subTest(login=login, password=password):
                status, answer, _ = self.srv.request("login", login_fields(login, password))
                self.assertEqual(status, 200)
                self.assertEqual(list(answer), ["MSG"])
                self.assertTrue(answer["MSG"].startswith("Incorrect username or password"))


class CheckMail(ServerCase, unittest.TestCase):
    def test_acceptable_data_get_status(self):
        status, answer, _ = self.srv.request("CheckMail", checkmail_fields(b"ana@example.com"))
        self.assertEqual((status, list(answer)), (200, ["STATUS"]))

    def test_malformed_addresses_are_refused(self):
        for mail in (b"", b"ana", b"ana@", b"@example.com", b"ana@example", b"ana@@example.com",
                     b"an a@example.com", b"ana@exa_mple.com", b"ana..b@example.com",
                     b"a" * 65 + b"@example.com"):
            with self.subTest(mail=mail):
                status, answer, _ = self.srv.request("CheckMail", checkmail_fields(mail))
                self.assertEqual(status, 200)
                self.assertIn("not valid", answer.get("MSG", ""))

    def test_registered_address_is_refused_whatever_its_case(self):
        self.add_user("ana", "pw", "--mail", "ana@example.com")
        _, answer, _ = self.srv.request("CheckMail", checkmail_fields(b"ANA@Example.com"))
        self.assertIn("already registered", answer.get("MSG", ""))


class NewAccount(ServerCase, unittest.TestCase):
    def test_new_account_can_log_in_and_is_stored(self):
        status, answer, _ = self.srv.request("alta", alta_fields(b"ana", b"s3cret", b"ana@example.com"))
        self.assertEqual(status, 200)
        self.assertEqual(list(answer), ["USRID"])
        _, login, _ = self.srv.request("login", login_fields(b"ana", b"s3cret"))
        self.assertEqual(login["USRID"], answer["USRID"])
        (user,) = self.srv.rows("users")
        self.assertEqual((user["login"], user["mail"], user["country_code"], user["pwd_digest"]),
                         ("ana", "ana@example.com", 34, dvcrypto.password_digest(b"s3cret")))
        (owner,) = self.srv.rows("owners")
        self.assertEqual(int(login["OWNID"]), owner["id"])

    def test_account_joins_the_owner_of_the_download(self):
        _, oid = self.add_user("reseller", "pw")
        _, answer, _ = self.srv.request("alta", alta_fields(b"ana", b"x", b"ana@example.com",
                                                            own=str(oid).encode()))
        user = [u for u in self.srv.rows("users") if u["login"] == "ana"][0]
        self.assertEqual(user["owner_id"], oid)
        self.assertEqual(len(self.srv.rows("owners")), 1)

    def test_refusals_leave_the_database_unchanged(self):
        self.add_user("taken", "pw", "--mail", "used@example.com")
        cases = {
            "login taken": (alta_fields(b"TAKEN", b"x", b"new@example.com"), "already taken"),
            "mail taken": (alta_fields(b"fresh", b"x", b"Used@example.com"), "already registered"),
            "malformed mail": (alta_fields(b"fresh", b"x", b"fresh.example.com"), "not valid"),
            "empty login": (alta_fields(b"", b"x", b"e@example.com"), "user name"),
            "login too long": (alta_fields(b"l" * 25, b"x", b"e@example.com"), "at most 24"),
        }
        before = self.srv.snapshot()
        for name, (fields, text) in cases.items():
            with self.subTest(name):
                status, answer, _ = self.srv.request("alta", fields)
                self.assertEqual(status, 200)
                self.assertIn(text, answer.get("MSG", ""))
        self.assertEqual(self.srv.snapshot(), before)

    def test_concurrent_requests_for_one_login_create_one_user(self):
        results = []

        def create(i):
            _, answer, _ = self.srv.request(
                "alta", alta_fields(b"race", b"x", ("r%d@example.com" % i).encode()))
            results.append(answer)

        threads = [threading.Thread(target=create, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sum(1 for a in results if "USRID" in a), 1, results)
        self.assertEqual(sum(1 for a in results if "MSG" in a), 7, results)
        self.assertEqual(len(self.srv.rows("users")), 1)


class Machine(ServerCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.uid, self.oid = self.add_user("demo", "demo123")
        self.log_in("demo", "demo123")

    def test_computer_with_own_password_is_stored_with_its_crc(self):
        status, answer, _ = self.srv.request("machine", machine_fields(str(self.uid).encode(), crc=b"0"))
        self.assertEqual(status, 200)
        self.assertEqual(list(answer), ["SRVID"])
        (c,) = self.srv.rows("computers")
        self.assertEqual((c["id"], c["user_id"], c["owner_id"], c["name"], c["seq"], c["mac"],
                          c["os_code"], c["crc"], c["pwd_digest"], c["removed"]),
                         (int(answer["SRVID"]), self.uid, self.oid, "office-pc", 4711,
                          "00:16:3E:12:34:56", 2, 0, None, None))

    def test_computer_on_account_password_gets_a_fresh_random_digest(self):
        seen = set()
        for mac in (b"00:16:3E:00:00:01", b"00:16:3E:00:00:02"):
            self.log_in("demo", "demo123")   # each login allows one registration
            _, answer, _ = self.srv.request("machine", machine_fields(str(self.uid).encode(), mac=mac))
            rnd = answer.get("RndPass", "")
            self.assertRegex(rnd, r"\A[0-9A-F]{48}\Z")
            self.assertNotEqual(rnd, DIGEST_DEMO, "the account's digest left the server")
            (c,) = [r for r in self.srv.rows("computers") if r["id"] == int(answer["SRVID"])]
            self.assertEqual((c["crc"], c["pwd_digest"]), (None, rnd))
            seen.add(rnd)
        self.assertEqual(len(seen), 2, "each computer gets its own digest")

    def test_registering_again_keeps_the_identifier(self):
        ids = set()
        for name in (b"first", b"renamed"):
            self.log_in("demo", "demo123")   # each login allows one registration
            _, answer, _ = self.srv.request("machine", machine_fields(str(self.uid).encode(), name=name))
            ids.add(answer["SRVID"])
        self.log_in("demo", "demo123")
        _, other, _ = self.srv.request("machine", machine_fields(str(self.uid).encode(),
                                                                 mac=b"00:16:3E:00:00:01"))
        self.assertEqual(len(ids), 1)
        self.assertNotIn(other["SRVID"], ids)
        self.assertEqual(sorted(c["name"] for c in self.srv.rows("computers")), ["office-pc", "renamed"])

    def test_refusals_leave_the_database_unchanged(self):
        cases = {
            "unknown user": (machine_fields(b"999"), "unknown"),
            "no user": (machine_fields(b""), "unknown"),
            "empty name": (machine_fields(str(self.uid).encode(), name=b"  "), "name"),
        }
        for name, (fields, text) in cases.items():
            with self.subTest(name):
                status, answer, _ = self.srv.request("machine", fields)
                self.assertEqual(status, 200)
                self.assertIn(text, answer.get("MSG", ""))
        self.assertEqual(self.srv.rows("computers"), [])


class Garbage(ServerCase, unittest.TestCase):
    """Requests that cannot be read: an error status, a MSG the installer can
    show, no database change, and the server keeps serving."""

    def setUp(self):
        super().setUp()
        self.uid, _ = self.add_user("demo", "demo123")
        self.log_in("demo", "demo123")

    def good_body(self):
        fields = alta_fields(b"ana", b"x", b"ana@example.com")
        psum = dvcrypto.psum(b"".join(v for _, v in fields))
        body = "&".join("%s=%s" % (n, dvcrypto.encrypt_narrow_hex(v, dvcrypto.FIELD_KEY))
                        for n, v in fields)
        return body, "main/interfaces/alta.asp?ran=5&psum=%d" % psum

    def assert_refused(self, status, raw, want_status, want_text=None):
        self.assertEqual(status, want_status)
        answer = parse_answer(raw)
        self.assertIsNotNone(answer, "no encrypted answer: %r" % raw[:200])
        self.assertEqual(list(answer), ["MSG"])
        if want_text:
            self.assertIn(want_text, answer["MSG"])

    def test_unreadable_fields_and_checksums(self):
        body, target = self.good_body()
        login_hex = dvcrypto.encrypt_narrow_hex(b"ana", dvcrypto.FIELD_KEY)
        other_key = dvcrypto.encrypt_narrow_hex(b"ana", dvcrypto.DEFAULT_PWD)
        cases = {
            "odd hex": (body.replace(login_hex, login_hex[:-1]), target, "could not be read"),
            "not hex": (body.replace(login_hex, "G" + login_hex[1:]), target, "could not be read"),
            "other key": (body.replace(login_hex, other_key), target, "could not be read"),
            "missing field": (body.replace("login=" + login_hex + "&", ""), target, "missing login"),
            "field twice": (body + "&login=" + login_hex, target, "could not be read"),
            "wrong psum": (body, target.rsplit("=", 1)[0] + "=%d" % ((int(target.rsplit("=", 1)[1]) + 1) % 256),
                           "checksum"),
            "no psum": (body, "main/interfaces/alta.asp?ran=5", "checksum"),
            "psum not a number": (body, "main/interfaces/alta.asp?ran=5&psum=x1", "checksum"),
            "not a form": ("\xff\xfe" + body, target, "could not be read"),
            "empty body": ("", target, "missing"),
        }
        before = self.srv.snapshot()
        for name, (b, t, text) in cases.items():
            with self.subTest(name):
                status, _, raw = self.srv.post(t, b)
                self.assert_refused(status, raw, 400, text)
        self.assertEqual(self.srv.snapshot(), before)
        status, _, raw = self.srv.post(target, body)
        self.assertIn("USRID", parse_answer(raw), "the valid request after the garbage failed")

    def test_numbers_out_of_range_are_unreadable(self):
        for field, value in (("seq", b"-1"), ("seq", b"x"), ("crc", b"256"), ("oscode", b"1e3"),
                             ("usrid", b"9223372036854775808"), ("usrid", b"12345678901234567890")):
            with self.subTest(field=field, value=value):
                fields = machine_fields(str(self.uid).encode(), crc=b"1")
                fields = [(n, value if n == field else v) for n, v in fields]
                status, answer, _ = self.srv.request("machine", fields)
                self.assertEqual(status, 400)
                self.assertIn("MSG", answer)
        self.assertEqual(self.srv.rows("computers"), [])

    def test_oversized_or_unannounced_bodies(self):
        before = self.srv.snapshot()
        head = ("POST /main/interfaces/login.asp?ran=1&psum=0 HTTP/1.0\r\nHost: 127.0.0.1\r\n")
        big = (1 << 20) + 1
        cases = {
            "announced over 1 MiB": ((head + "Content-Length: %d\r\n\r\nlogin=" % big).encode(), 413),
            "sent over 1 MiB": ((head + "Content-Length: %d\r\n\r\n" % big).encode() + b"A" * big, 413),
            "no Content-Length": ((head + "\r\nlogin=").encode(), 411),
            "bad Content-Length": ((head + "Content-Length: -4\r\n\r\nlogin=").encode(), 400),
            "shorter than announced": ((head + "Content-Length: 100\r\n\r\nlogin=").encode(), 400),
        }
        for name, (data, want) in cases.items():
            with self.subTest(name):
                # the half-closed socket tells the server that a short body is all there is
                status, _, raw = self.srv.raw(data, half_close=True)
                self.assert_refused(status, raw, want)
        self.assertEqual(self.srv.snapshot(), before)
        self.assertTrue(self.srv.alive())

    def test_random_bodies_never_break_the_server(self):
        rnd = random.Random(4)
        before = self.srv.snapshot()
        alphabet = "0123456789ABCDEFabcdefxyz=&%+;\r\n\x00"
        for i in range(40):
            script = rnd.choice(["login", "CheckMail", "alta", "machine"])
            if i % 2:
                body = bytes(rnd.randrange(256) for _ in range(rnd.randrange(300)))
            else:
                body = "".join(rnd.choice(alphabet) for _ in range(rnd.randrange(300))).encode()
            status, _, raw = self.srv.post("main/interfaces/%s.asp?ran=1&psum=%d"
                                           % (script, rnd.randrange(256)), body)
            with self.subTest(i=i, body=body[:40]):
                self.assertIn(status, (200, 400))
                self.assertEqual(list(parse_answer(raw) or {}), ["MSG"])
        self.assertEqual(self.srv.snapshot(), before)
        self.assertTrue(self.srv.alive())

    def test_malformed_http_and_wrong_methods(self):
        cases = {
            "garbage line": (b"\x00\x01garbage\r\n\r\n", 400),
            "unknown path": (b"GET /main/interfaces/other.asp HTTP/1.0\r\n\r\n", 404),
            "GET on a script": (b"GET /main/interfaces/login.asp?ran=1&psum=0 HTTP/1.0\r\n\r\n", 405),
            "unknown method": (b"BREW /main/interfaces/login.asp HTTP/1.0\r\n\r\n", 501),
            "case differs": (b"GET /main/interfaces/LOGIN.asp HTTP/1.0\r\n\r\n", 404),
        }
        for name, (data, want) in cases.items():
            with self.subTest(name):
                status, _, _ = self.srv.raw(data)
                self.assertEqual(status, want)
        _, answer, _ = self.srv.request("login", login_fields(b"demo", b"demo123"))
        self.assertIn("USRID", answer)


if __name__ == "__main__":
    unittest.main()
