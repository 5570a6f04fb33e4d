"""Package download, removal notice, stamped installer download, request log
and the command line of the server."""

import hashlib
import io
import json
import os
import re
import socket
import unittest
import zipfile

from serverhelp import ServerCase, dvcrypto, machine_fields, parse_answer, read_all, run_cli
import stamp  # after serverhelp, which puts the server folder on the path

DEFAULT = dvcrypto.DEFAULT_PWD
CHECK = dvcrypto.md5_hex(b"PLUGIN" + DEFAULT.encode()).encode()


def enc(text, key=DEFAULT):
    return dvcrypto.encrypt_narrow_hex(text, key)


def package_query(mod="service", ac="44047", type_=None, check=None, host="-1234567"):
    type_ = enc(b"PLUGIN") if type_ is None else type_
    check = enc(CHECK) if check is None else check
    return "mod=%s&ac=%s&type=%s&check=%s&host=%s" % (mod, ac, type_, check, host)


class Package(ServerCase, unittest.TestCase):
    PATH = "main/components/linux/default.asp?"

    def test_valid_request_gets_the_zip(self):
        status, headers, body = self.srv.get(self.PATH + package_query())
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/zip")
        with open(self.package_path, "rb") as f:
            self.assertEqual(body, f.read())
        self.assertIn("ZEZiduzude", zipfile.ZipFile(io.BytesIO(body)).namelist())
        self.assertTrue(any("host=-1234567" in line and "package sent" in line
                            for line in self.srv.log_lines()), self.srv.log_lines())

    def test_wrong_parameters_are_forbidden(self):
        cases = {
            "mod": package_query(mod="plugin"),
            "ac": package_query(ac="44048"),
            "type text": package_query(type_=enc(b"PLUGINS")),
            "type key": package_query(type_=enc(b"PLUGIN", dvcrypto.FIELD_KEY)),
            "type odd hex": package_query(type_=enc(b"PLUGIN")[:-1]),
            "check text": package_query(check=enc(dvcrypto.md5_hex(b"PLUGIN").encode())),
            "check missing": "mod=service&ac=44047&type=%s&host=1" % enc(b"PLUGIN"),
            "nothing": "",
        }
        for name, query in cases.items():
            with self.subTest(name):
                status, _, body = self.srv.get(self.PATH + query)
                self.assertEqual(status, 403)
                self.assertNotIn(b"PK\x03\x04", body)

    def test_post_is_not_allowed(self):
        status, _, body = self.srv.post(self.PATH + package_query(), "")
        self.assertEqual(status, 405)
        self.assertNotIn(b"PK\x03\x04", body)

    def test_missing_package_file_is_an_error(self):
        os.unlink(self.package_path)
        status, _, body = self.srv.get(self.PATH + package_query())
        self.assertEqual(status, 500)
        self.assertNotIn(b"PK\x03\x04", body)


class Removal(ServerCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        uid = self.add_user("demo", "demo123")[0]
        self.cids = []
        for mac in (b"00:00:00:00:00:01", b"00:00:00:00:00:02"):
            self.log_in("demo", "demo123")   # each login allows one registration
            _, answer, _ = self.srv.request("machine", machine_fields(str(uid).encode(), mac=mac))
            self.cids.append(int(answer["SRVID"]))

    def removed(self):
        return {c["id"]: c["removed"] for c in self.srv.rows("computers")}

    def test_notice_marks_only_that_computer_removed(self):
        status, _, _ = self.srv.get("main/execute.asp?" + enc(b"c=1&k=%d" % self.cids[1]))
        self.assertEqual(status, 200)
        state = self.removed()
        self.assertIsNone(state[self.cids[0]])
        self.assertIsNotNone(state[self.cids[1]])
        first = state[self.cids[1]]
        status, _, _ = self.srv.get("main/execute.asp?" + enc(b"c=1&k=%d" % self.cids[1]))
        self.assertEqual((status, self.removed()[self.cids[1]]), (200, first))

    def test_unreadable_or_unknown_notices_change_nothing(self):
        cases = {
            "unknown computer": (enc(b"c=1&k=999"), 404),
            "id over 63 bits": (enc(b"c=1&k=9223372036854775808"), 400),
            "other command": (enc(b"c=2&k=%d" % self.cids[0]), 400),
            "no id": (enc(b"c=1&k="), 400),
            "id not a number": (enc(b"c=1&k=1;2"), 400),
            "field key": (enc(b"c=1&k=%d" % self.cids[0], dvcrypto.FIELD_KEY), 400),
            "odd hex": (enc(b"c=1&k=%d" % self.cids[0])[:-1], 400),
            "plain text": ("c=1&k=%d" % self.cids[0], 400),
            "empty": ("", 400),
        }
        for name, (query, want) in cases.items():
            with self.subTest(name):
                status, _, body = self.srv.get("main/execute.asp?" + query)
                self.assertEqual(status, want)
                self.assertEqual(list(parse_answer(body) or {}), ["MSG"], body[:80])
        self.assertEqual(set(self.removed().values()), {None})


class Download(ServerCase, unittest.TestCase):
    installer = True

    def package_digest(self):
        with open(self.package_path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_installer_is_stamped_with_this_server_the_owner_and_the_package(self):
        _, oid = self.add_user("reseller", "pw")
        status, headers, body = self.srv.get("download/setup?own=%d" % oid)
        self.assertEqual(status, 200)
        self.assertIn("diroverizo-setup", headers.get("content-disposition", ""))
        self.assertEqual(headers.get("cache-control"), "no-store")
        self.assertEqual(int(headers["content-length"]), len(self.installer_bytes))
        off = self.block_offsets[0]
        self.assertEqual(body[:off], self.installer_bytes[:off])
        self.assertEqual(body[off + 4096:], self.installer_bytes[off + 4096:])
        text = body[off:off + 4096].split(b"\0", 1)[0].decode()
        self.assertEqual(text, "url(http://127.0.0.1:%d/)own(%d)sha256(%s)"
                         % (self.srv.port, oid, self.package_digest()))
        self.assertEqual(stamp.find_blocks(body), [off])

    def test_download_without_owner_leaves_owner_empty(self):
        status, _, body = self.srv.get("download/setup")
        self.assertEqual(status, 200)
        self.assertEqual(stamp.block_text(body), b"url(http://127.0.0.1:%d/)own()sha256(%s)"
                         % (self.srv.port, self.package_digest().encode()))

    def test_host_header_is_never_stamped(self):
        status, _, body = self.srv.raw(b"GET /download/setup HTTP/1.0\r\nHost: evil.example:80\r\n\r\n")
        self.assertEqual(status, 200)
        self.assertTrue(stamp.block_text(body).startswith(b"url(http://127.0.0.1:%d/)" % self.srv.port))

    def test_a_changed_package_gets_its_new_digest(self):
        self.srv.get("download/setup")
        with open(self.package_path, "ab") as f:
            f.write(b"more")
        os.utime(self.package_path, ns=(1, 1))  # whatever the clock's resolution
        _, _, body = self.srv.get("download/setup")
        self.assertIn(b"sha256(%s)" % self.package_digest().encode(), stamp.block_text(body))


class DownloadWithoutPackage(ServerCase, unittest.TestCase):
    installer = True
    package = False

    def test_no_package_no_digest_entry(self):
        status, _, body = self.srv.get("download/setup")
        self.assertEqual(status, 200)
        self.assertEqual(stamp.block_text(body), b"url(http://127.0.0.1:%d/)own()" % self.srv.port)

    def test_bad_or_unknown_owner_gets_no_installer(self):
        for query, want in (("own=77", 404), ("own=1x", 400), ("own=-1", 400), ("own=)", 400)):
            with self.subTest(query):
                status, _, body = self.srv.get("download/setup?" + query)
                self.assertEqual(status, want)
                self.assertNotIn(b"QWERTYUIOP", body)


class DownloadUnconfigured(ServerCase, unittest.TestCase):
    package = False

    def test_without_files_the_paths_answer_not_found(self):
        for target in ("download/setup", "main/components/linux/default.asp?" + package_query()):
            with self.subTest(target):
                self.assertEqual(self.srv.get(target)[0], 404)


class RequestLog(ServerCase, unittest.TestCase):
    def test_one_line_per_request_with_client_method_path_status(self):
        self.srv.get("main/execute.asp?" + "AB" * 2000)
        self.srv.post("main/interfaces/login.asp?ran=1&psum=0", "login=zz")
        self.srv.raw(b"GET /x\x1b[31m\x7f HTTP/1.0\r\n\r\n")
        lines = [l for l in self.srv.log_lines() if re.search(r" 127\.0\.0\.1:\d+ ", l)]
        self.assertEqual(len(lines), 3, lines)
        pattern = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 127\.0\.0\.1:\d+ (GET|POST|-) \S+ \d{3} .+$"
        for line in lines:
            self.assertRegex(line, pattern)
            self.assertLess(len(line), 700)
        self.assertIn("GET /main/execute.asp 400", lines[0])
        self.assertIn("POST /main/interfaces/login.asp 400", lines[1])
        self.assertIn("GET /x\\x1b[31m\\x7f 404", lines[2])


class SilentClients(ServerCase, unittest.TestCase):
    package = False
    server_args = ("--request-deadline", "0.5")

    def test_stalled_requests_get_408_and_are_dropped_and_logged(self):
        stalls = {"request line": (b"GET /main/execute.asp HT", None),
                  "body": (b"POST /main/interfaces/login.asp HTTP/1.0\r\nContent-Length: 50\r\n\r\nabc",
                           "POST /main/interfaces/login.asp 408")}
        for name, (data, logged) in stalls.items():
            with self.subTest(name):
                with socket.create_connection(("127.0.0.1", self.srv.port), timeout=10) as c:
                    c.sendall(data)
                    got = read_all(c)
                    self.assertTrue(got.startswith(b"HTTP/1.0 408 "), got[:80])
                if logged:  # an account path: the MSG the installer can show
                    self.assertEqual(list(parse_answer(got.partition(b"\r\n\r\n")[2])), ["MSG"])
        lines = self.srv.log_lines()
        self.assertEqual(sum(" 408 request not complete within 0.5s" in l for l in lines), 2, lines)
        self.assertTrue(any("POST /main/interfaces/login.asp 408" in l for l in lines), lines)
        self.assertEqual(self.srv.get("main/execute.asp?")[0], 400)


class CommandLine(ServerCase, unittest.TestCase):
    package = False

    def test_add_user_and_show(self):
        p = run_cli("--db", self.srv.db, "add-user", "--login", "demo", "--mail", "demo@example.com",
                    stdin="demo123\n")
        ids = dict(line.split("=") for line in p.stdout.split())
        pw = os.path.join(self.tmp, "pw")
        with open(pw, "w") as f:
            f.write("x\n")
        p = run_cli("--db", self.srv.db, "add-user", "--login", "second", "--password-file", pw,
                    "--owner", ids["owner_id"])
        second = dict(line.split("=") for line in p.stdout.split())
        self.assertEqual(second["owner_id"], ids["owner_id"])

        records = json.loads(run_cli("--db", self.srv.db, "show", "--login", "demo", "--json").stdout)
        self.assertEqual([(r["kind"], r["id"]) for r in records],
                         [("owner", int(ids["owner_id"])), ("user", int(ids["user_id"]))])
        self.assertEqual(records[1]["pwd_digest"], dvcrypto.password_digest(b"demo123"))
        text = run_cli("--db", self.srv.db, "show", "--owner", ids["owner_id"]).stdout
        found = re.findall(r"^\[(\w+) (\d+)\]$", text, re.M)
        self.assertEqual(found[0], ("owner", ids["owner_id"]))
        self.assertEqual(sorted(found[1:]), sorted([("user", ids["user_id"]), ("user", second["user_id"])]))
        for value in ids.values():
            self.assertTrue(1 <= int(value) < 2**63, value)

    def test_refusals_exit_nonzero(self):
        run_cli("--db", self.srv.db, "add-user", "--login", "demo", stdin="x\n")
        before = self.srv.snapshot()
        for args, stdin, status, text in (
                (("add-user", "--login", "DEMO"), "y\n", 1, "login is already taken"),
                (("add-user", "--login", "new", "--owner", "55"), "y\n", 1, "no owner 55"),
                (("add-user", "--login", "new", "--mail", "new@"), "y\n", 1, "not a valid e-mail"),
                (("add-user", "--login", ""), "y\n", 1, "1 to 24 characters"),
                (("add-user", "--login", "new"), "", 1, "no password"),
                (("add-user", "--login", "new", "--password-file", "/nonexistent/pw"), "y\n", 1,
                 "no password"),
                (("add-user", "--login", "new", "--password", "y"), "", 2, "--password is refused"),
                (("show", "--login", "nobody"), None, 1, "nothing found")):
            with self.subTest(args):
                p = run_cli("--db", self.srv.db, *args, check=False, stdin=stdin)
                self.assertEqual(p.returncode, status)
                self.assertIn(text, p.stderr)
        self.assertEqual(self.srv.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
