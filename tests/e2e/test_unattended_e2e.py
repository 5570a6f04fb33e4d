#!/usr/bin/python3
"""End-to-end tests of the installer's unattended mode: the real installer,
stamped by the reference central server, run as root in the sandbox of
scripts/sandbox.sh without any display, against the server on a loopback
port. What an unattended installation leaves is checked with the same
checks as a wizard installation (test_wizard_e2e.WizardCase.assert_installed).

Every road here runs over HTTPS (test_wizard_e2e.WizardCase.TLS): the
server's certificate comes from a CA made at test time, which the sandbox's
CA store holds alone.

Run inside the sandbox (CTest does so):
  scripts/sandbox.sh -- python3 test_unattended_e2e.py [TestClass]
Environment as for test_wizard_e2e.py.
"""

import hashlib
import io
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_wizard_e2e as e2e  # noqa: E402
import wizard_driver as wd  # noqa: E402
from cmdline_watch import CmdlineWatch  # noqa: E402

OK, BAD_OPTIONS, NOT_ROOT, NO_SERVER, LICENSE, PREVIOUS, LOGIN, REGISTRATION, DOWNLOAD, \
    SETTINGS, START, DIGEST, ANOTHER_INSTALLATION = 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 17
NO_ANSWER = 13
UNTRUSTED = 14
PROXY_REFUSED = 18
NO_INIT_SYSTEM, NOTHING_INSTALLED = 19, 20
READ_ONLY_PLACE, LABEL_FAILED = 23, 24
UNINSTALL_LOG = "/var/log/diroverizo_uninstall.log"


restamped = e2e.restamped


class UnattendedCase(e2e.WizardCase):
    """An empty sandbox and a fresh server for every test; no display at all."""

    TLS = True

    @classmethod
    def setUpClass(cls):
        if not e2e.in_sandbox():
            raise unittest.SkipTest("not inside scripts/sandbox.sh")
        for path in (e2e.INSTALLER, e2e.PACKAGE):
            if not os.path.exists(path):
                raise unittest.SkipTest("missing %s" % path)

    @classmethod
    def tearDownClass(cls):
        pass

    def secret(self, name, text, mode=0o600):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def env(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("XAUTHORITY", None)
        # Straight to the loopback server, whatever proxy the machine names.
        for name in ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"):
            env.pop(name, None)
        return env

    def outputs(self):
        """Files for standard output and error."""
        self.runs += 1
        return [open(os.path.join(self.work, "%s-%d.txt" % (kind, self.runs)), "w+")
                for kind in ("out", "err")]

    def collect(self, out, err):
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read())
            f.close()
        self.printed, self.errors = texts

    def run_unattended(self, *args, installer=None, prefix=(), env=None, umask=None):
        # Pipes, read to their end, as an administrator's script captures the
        # output: the service that the installation starts must not keep
        # them open (the run would then hang until the time-out).
        proc = subprocess.run(list(prefix) + [installer or self.installer] + list(args),
                              cwd=self.start, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, env=env or self.env(), timeout=120,
                              preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.printed, self.errors = proc.stdout, proc.stderr
        return proc.returncode

    def install(self, *extra, computer="pc-unattended", env=None, umask=None):
        pw = self.secret("pw", "demo1234\n")
        return self.run_unattended("--unattended", "--accept-license", "--user", "demo",
                                   "--password-file", pw, "--computer", computer, *extra,
                                   env=env, umask=umask)

    def assert_nothing_installed(self):
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertFalse(os.path.exists("/root/KVO/com.kvo.connect.service"))
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], e2e.run_level_links())
        self.assertEqual([], e2e.service_pids())


class Installation(UnattendedCase):
    def test_installs_like_the_wizard_without_a_display(self):
        self.assertEqual(OK, self.install(), self.errors)
        computer = self.assert_installed("demo")
        self.assertEqual("pc-unattended", computer["name"])
        self.assertEqual(["rc0.d/K01KVOScript", "rc1.d/K01KVOScript", "rc2.d/S01KVOScript",
                          "rc3.d/S01KVOScript", "rc4.d/S01KVOScript", "rc5.d/S01KVOScript",
                          "rc6.d/K01KVOScript"], e2e.run_level_links())
        self.assertEqual([], os.listdir(self.start))
        for step in ("Logging in as demo", "Registering this computer as pc-unattended",
                     "Downloading and unpacking the service", "Installation finished"):
            self.assertIn(step, self.printed)
        self.assertEqual("", self.errors)
        log = "\n".join(self.log_lines())
        self.assertIn("TLS: connected to localhost", log)
        self.assertNotIn("xhost", log)
        self.assertNotIn("demo1234", log)

    def test_speaks_german_with_language_de_and_logs_english(self):
        """--language de: the steps in German on standard output, the same
        installation and status, the install log in English."""
        self.assertEqual(OK, self.install("--language", "de"), self.errors)
        self.assert_installed("demo")
        for step in ("Anmeldung als demo", "Dieser Computer wird registriert als pc-unattended",
                     "Der Dienst wird heruntergeladen und entpackt", "Installation abgeschlossen"):
            self.assertIn(step, self.printed)
        self.assertNotIn("Logging in as", self.printed)
        self.assertEqual("", self.errors)
        self.assertIn("Installation finished", self.log_lines())
        # A failure says so in German on standard error with its own status.
        self.assertNotEqual(OK, self.run_unattended("--unattended", "--user", "demo",
                                                    "--password-file", self.secret("pw2", "x\n"),
                                                    "--computer", "pc", "--language=de"))
        self.assertIn("die Lizenz wurde nicht akzeptiert (--accept-license)", self.errors)

    def test_computer_password_and_account_password_from_standard_input(self):
        own = self.secret("computer-pw", "machine99\n")
        args = [self.installer, "--unattended", "--accept-license", "--user", "demo",
                "--password-file", "-", "--computer", "pc-stdin", "--computer-password-file", own]
        out, err = self.outputs()
        proc = subprocess.Popen(args, cwd=self.start, stdin=subprocess.PIPE, stdout=out,
                                stderr=err, env=self.env())
        self.addCleanup(wd.stop_process, proc)
        # While it waits for the password, its argument list is readable by all.
        time.sleep(0.3)
        with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
            cmdline = f.read().split(b"\0")
        self.assertIn(b"--unattended", cmdline)
        proc.stdin.write(b"demo1234\n")
        proc.stdin.close()
        status = proc.wait(timeout=120)
        self.collect(out, err)
        self.assertEqual(OK, status, self.errors)
        for secret in (b"demo1234", b"machine99"):
            self.assertFalse(any(secret in word for word in cmdline))
        # The computer has its own password: the server keeps its checksum,
        # the settings file its digest (not the account's).
        computers = [r for r in self.central.records("demo") if r["kind"] == "computer"]
        self.assertEqual(1, len(computers))
        self.assertIsNotNone(computers[0]["crc"])
        self.assertFalse(computers[0]["pwd_digest"])
        settings = dict(e2e.read_plist("/root/KVO/com.kvo.connect.service"))
        self.assertRegex(settings["Key2"], "^[0-9A-F]{16,}$")
        self.assertEqual(str(computers[0]["id"]), settings["Key"])
        with open("/etc/init.d/KVOScript", "rb") as f:
            self.assertEqual(e2e.SCRIPT, f.read())
        self.assertEqual(1, len(e2e.service_pids()))

    def test_password_file_readable_by_others_warns(self):
        pw = self.secret("pw", "demo1234", mode=0o644)
        status = self.run_unattended("--unattended", "--accept-license", "--user", "demo",
                                     "--password-file", pw, "--computer", "pc1")
        self.assertEqual(OK, status, self.errors)
        self.assertIn("may be read by other users", self.errors)
        self.assert_installed("demo")


class Replacement(UnattendedCase):
    def test_previous_installation_needs_replace(self):
        self.assertEqual(OK, self.install(), self.errors)
        first = self.assert_installed("demo")
        pid = e2e.service_pids()[0]
        with open("/root/KVO/com.kvo.connect.service", "rb") as f:
            settings = f.read()

        self.assertEqual(PREVIOUS, self.install(computer="pc-second"))
        self.assertIn("--replace", self.errors)
        self.assertEqual([pid], e2e.service_pids())
        with open("/root/KVO/com.kvo.connect.service", "rb") as f:
            self.assertEqual(settings, f.read())
        computers = [r for r in self.central.records("demo") if r["kind"] == "computer"]
        self.assertEqual([first["id"]], [c["id"] for c in computers])

        # A refused login, and a refused registration, remove nothing.
        wrong = self.secret("wrong", "not-the-password\n")
        pw = self.secret("pw", "demo1234\n")
        for name, status, password, computer in (
                ("refused login", LOGIN, wrong, "pc-second"),
                ("refused registration", REGISTRATION, pw, "   ")):
            with self.subTest(name):
                self.assertEqual(status, self.run_unattended(
                    "--unattended", "--accept-license", "--user", "demo", "--password-file",
                    password, "--computer", computer, "--replace"), self.errors)
                self.assertNotIn("Removing the previous installation", self.printed)
                self.assertEqual([pid], e2e.service_pids())
                with open("/root/KVO/com.kvo.connect.service", "rb") as f:
                    self.assertEqual(settings, f.read())
                with open("/etc/init.d/KVOScript", "rb") as f:
                    self.assertEqual(e2e.SCRIPT, f.read())
                self.assertEqual(7, len(e2e.run_level_links()))
                old = next(r for r in self.central.records("demo") if r["id"] == first["id"]
                           and r["kind"] == "computer")
                self.assertIsNone(old["removed"])

        self.assertEqual(OK, self.install("--replace", computer="pc-second"), self.errors)
        # The removal comes after the registration, right before the download.
        self.assertLess(self.printed.index("Registering this computer as pc-second"),
                        self.printed.index("Removing the previous installation"))
        self.assertLess(self.printed.index("Removing the previous installation"),
                        self.printed.index("Downloading and unpacking the service"))
        second = self.assert_installed("demo")
        self.assertEqual("pc-second", second["name"])
        self.assertNotIn(pid, e2e.service_pids())
        # The server registered this machine again under its earlier id, so
        # no removal notice was sent for it (it would drop the new one):
        # assert_installed found it registered and not removed.
        self.assertEqual(first["id"], second["id"])


def tree(*roots):
    """Every path below the roots with its kind and mode (links as their
    target), sorted: what an installation left."""
    out = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            for name in sorted(dirs + files):
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if stat.S_ISLNK(st.st_mode):
                    out.append((path, "link", os.readlink(path)))
                else:
                    out.append((path, stat.S_IFMT(st.st_mode), st.st_mode & 0o7777))
    return sorted(out)


def package(members):
    """A zip of (name, data, unix mode) members, as bytes."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, mode in members:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
    return buf.getvalue()


class HostilePackages(UnattendedCase):
    """The real installer, run from a world-writable working folder holding
    a 0600 sentinel, against packages a hostile server (or a man in the
    middle) could send. Whatever the package, the sentinel and the working
    folder stay as they were, nothing is written outside the installation
    folder, and the program is either absent or a regular 0755 file."""

    def test_each_package_is_contained(self):
        with zipfile.ZipFile(e2e.PACKAGE) as z:
            program = z.read("ZEZiduzude")
        with open(e2e.PACKAGE, "rb") as f:
            good = f.read()
        os.chmod(self.start, 0o777)
        sentinel = os.path.join(self.start, "sentinel")
        with open(sentinel, "w") as f:
            f.write("the caller's own file\n")
        os.chmod(sentinel, 0o600)
        parent = os.path.dirname(self.start)
        served = os.path.join(self.work, "hostile.zip")
        self.central.stop()
        folder = os.path.join(self.work, "hostile-server")
        os.mkdir(folder)
        self.central = e2e.Central(folder, package=served)
        self.addCleanup(self.central.stop)
        owner, _ = self.central.add_user("demo", "demo1234", "demo@example.com")
        self.installer = self.central.stamped_installer(self.work, owner)

        rows = [
            ("program as a link to the sentinel", DOWNLOAD,
             package([("ZEZiduzude", sentinel.encode(), stat.S_IFLNK | 0o777)])),
            ("an extra member named like the sentinel", OK,
             package([("ZEZiduzude", program, stat.S_IFREG | 0o777),
                      ("sentinel", b"overwritten\n", stat.S_IFREG | 0o666),
                      ("extra", b"extra\n", stat.S_IFREG | 0o777)])),
            ("a ../x member", OK,
             package([("ZEZiduzude", program, stat.S_IFREG | 0o755),
                      ("../x", b"escaped\n", stat.S_IFREG | 0o777),
                      ("../../x", b"escaped\n", stat.S_IFREG | 0o777)])),
            ("program as a folder", DOWNLOAD,
             package([("ZEZiduzude/", b"", stat.S_IFDIR | 0o777),
                      ("ZEZiduzude/inner", program, stat.S_IFREG | 0o777)])),
            ("a truncated zip", DOWNLOAD, good[:len(good) // 2]),
        ]
        self.secret("pw", "demo1234\n")
        with open(served, "wb") as f:
            f.write(good)
        before = tree(self.start)
        outside = sorted(os.listdir(parent))
        escaped = [p for p in ("/tmp/x", "/x", os.path.join(parent, "x"))
                   if not os.path.lexists(p)]
        for name, status, data in rows:
            with self.subTest(name):
                e2e.empty_sandbox()
                with open(served, "wb") as f:
                    f.write(data)
                self.assertEqual(status, self.install(), self.errors)
                with open(sentinel) as f:
                    self.assertEqual("the caller's own file\n", f.read())
                self.assertEqual(before, tree(self.start))
                self.assertEqual(outside, sorted(os.listdir(parent)))
                self.assertEqual([], [p for p in escaped if os.path.lexists(p)])
                self.assertEqual(["KVO"], os.listdir("/root"))
                allowed = {"KVO", "ZEZiduzude", "com.kvo.connect.service"}
                self.assertLessEqual(set(os.listdir("/root/KVO")), allowed)
                if os.path.lexists("/root/KVO/ZEZiduzude"):
                    st = os.lstat("/root/KVO/ZEZiduzude")
                    self.assertTrue(stat.S_ISREG(st.st_mode))
                    self.assertEqual(0o755, st.st_mode & 0o7777)
                if status == DOWNLOAD:
                    self.assertFalse(os.path.lexists("/root/KVO/ZEZiduzude"))
                    self.assertIn("could not be downloaded", self.errors)


def read_request(conn):
    """One HTTP request from conn: its header and the body its
    Content-Length announces."""
    data = b""
    while b"\r\n\r\n" not in data:
        block = conn.recv(65536)
        if not block:
            return data
        data += block
    header, _, body = data.partition(b"\r\n\r\n")
    length = re.search(rb"\r\ncontent-length:\s*(\d+)", header, re.I)
    while length and len(body) < int(length.group(1)):
        block = conn.recv(65536)
        if not block:
            break
        body += block
    return header + b"\r\n\r\n" + body


def with_content_length(answer, value):
    """The answer with its Content-Length field's value replaced by value
    (bytes, may hold several fields' worth: b"5\r\nContent-Length: 7")."""
    header, _, body = answer.partition(b"\r\n\r\n")
    header = re.sub(rb"(?im)^content-length:[^\r]*", b"Content-Length: " + value, header)
    return header + b"\r\n\r\n" + body


def length_listed_twice(answer):
    """The answer with its true body length as a list of two equal values."""
    length = len(answer.partition(b"\r\n\r\n")[2])
    return with_content_length(answer, b"%d, %d" % (length, length))


class HostileFront:
    """A plain-HTTP server on a loopback port in front of the reference
    server: it passes each request on and the answer back, except that the
    request whose request line holds `path` (set by the test) gets what
    `answer` makes of the central server's answer (a function of a function
    that fetches it), and the connection is closed."""

    def __init__(self, central_port):
        self.central_port = central_port
        self.path, self.answer = None, None
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def forward(self, request):
        with socket.create_connection(("127.0.0.1", self.central_port), timeout=30) as up:
            up.sendall(request)
            answer = b""
            while True:
                block = up.recv(65536)
                if not block:
                    return answer
                answer += block

    def handle(self, conn):
        with conn:
            try:
                request = read_request(conn)
                line = request.split(b"\r\n", 1)[0]
                if self.path is not None and self.path in line:
                    conn.sendall(self.answer(lambda: self.forward(request)))
                else:
                    conn.sendall(self.forward(request))
            except OSError:
                pass

    def stop(self):
        self.sock.close()


class HostileServer(UnattendedCase):
    """The real installer against a server (a front on a loopback port that
    passes the rest on to the reference server) whose answer to one request
    is cut short inside its header or frames its body with a Content-Length
    that cannot be trusted; and against a proxy that takes the request and
    stays silent (waited for the installer's whole wait, 30 seconds). Each
    ends with its own status and message, and nothing is installed. Plain
    HTTP, as such a server or proxy would be met."""

    TLS = False

    def test_each_answer_has_its_status(self):
        front = HostileFront(self.central.port)
        self.addCleanup(front.stop)
        installer = restamped(self.installer, self.central.origin, self.work, "setup-hostile",
                              rb"url\([^)]*\)", b"url(http://127.0.0.1:%d/)" % front.port)
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(16)   # takes connections, never reads or answers
        self.addCleanup(silent.close)
        silent_proxy = "127.0.0.1:%d" % silent.getsockname()[1]
        cut = b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n"
        login, package = b"/main/interfaces/login.asp", b"/main/components/linux/default.asp"
        rows = [
            ("login cut inside its header", login, lambda central: cut, None, NO_ANSWER,
             "did not answer the login"),
            ("login cut inside its status line", login, lambda central: b"HTTP/1.0 2", None,
             NO_ANSWER, "did not answer the login"),
            ("login with a Content-Length list of its own length twice", login,
             lambda central: length_listed_twice(central()), None, LOGIN,
             "answer to the login could not be used"),
            ("login with two different Content-Length fields", login,
             lambda central: with_content_length(central(), b"1000\r\nContent-Length: 5"),
             None, LOGIN, "answer to the login could not be used"),
            ("package cut inside its header", package, lambda central: cut, None, DOWNLOAD,
             "could not be downloaded"),
            ("package with a Content-Length list", package,
             lambda central: with_content_length(central(), b"1000, 1000"), None, DOWNLOAD,
             "could not be downloaded"),
            ("silent proxy in front of the server", None, None, silent_proxy, NO_ANSWER,
             "did not answer the login through the proxy %s" % silent_proxy),
        ]
        for name, path, answer, proxy, status, message in rows:
            with self.subTest(name):
                e2e.empty_sandbox()
                front.path, front.answer = path, answer
                env = self.env()
                if proxy:
                    for variable in ("no_proxy", "NO_PROXY"):
                        env.pop(variable, None)
                    env["http_proxy"] = "http://" + proxy
                pw = self.secret("pw", "demo1234\n")
                args = ["--unattended", "--accept-license", "--user", "demo", "--password-file",
                        pw, "--computer", "pc-hostile"]
                self.assertEqual(status, self.run_unattended(*args, installer=installer,
                                                             env=env), self.errors)
                self.assertIn(message, self.errors)
                self.assertNotIn("login refused", self.errors)
                self.assertFalse(os.path.lexists("/root/KVO/ZEZiduzude"))
                self.assertEqual([], os.listdir("/etc/init.d"))


class RootEnvironment(UnattendedCase):
    """What root runs does not depend on the caller's environment."""

    def test_callers_home_gives_the_files_of_a_root_login(self):
        # The installer's files (the stand-in service writes a log of its own
        # whenever it gets to it).
        def installed():
            return [t for t in tree("/root", "/etc/init.d") if not t[0].endswith("/ZEZiduzude.log")]
        self.assertEqual(OK, self.install(), self.errors)
        as_root = installed()
        e2e.empty_sandbox()
        someone = "/home/dv-e2e-someone"
        self.assertFalse(os.path.exists(someone))
        env = dict(self.env(), HOME=someone)
        self.assertEqual(OK, self.install(env=env), self.errors)
        self.assertEqual(as_root, installed())
        self.assertFalse(os.path.exists(someone))

    def test_umask_0_still_gives_private_files(self):
        self.assertEqual(OK, self.install(umask=0), self.errors)
        self.assert_installed("demo")
        self.assertEqual(0o755, os.stat("/root/KVO/ZEZiduzude").st_mode & 0o7777)
        self.assertEqual(0o600, os.stat("/root/KVO/com.kvo.connect.service").st_mode & 0o7777)
        self.assertEqual(0o755, os.stat("/etc/init.d/KVOScript").st_mode & 0o7777)
        for path, kind, mode in tree("/root", "/etc/init.d"):
            if kind != "link":
                self.assertEqual(0, mode & 0o022, "%s is writable by others: %o" % (path, mode))

    def test_path_and_unzip_options_of_the_caller_are_not_used(self):
        fake = os.path.join(self.work, "fake-bin")
        os.mkdir(fake)
        marker = os.path.join(self.work, "fake-ran")
        for program in ("unzip", "killall", "update-rc.d"):
            with open(os.path.join(fake, program), "w") as f:
                f.write("#!/bin/sh\necho %s >> '%s'\nexit 0\n" % (program, marker))
            os.chmod(os.path.join(fake, program), 0o755)
        env = dict(self.env(), PATH=fake + "::" + self.env().get("PATH", "/usr/bin:/bin"),
                   UNZIP="-:", UNZIPOPT="-:", LD_PRELOAD="", DV_E2E_SECRET="caller")
        self.assertEqual(OK, self.install(env=env), self.errors)
        self.assert_installed("demo")
        self.assertFalse(os.path.exists(marker), "a program of the caller's PATH ran")
        # The service has the environment it would have at boot.
        pid = e2e.service_pids()[0]
        with open("/proc/%d/environ" % pid, "rb") as f:
            names = sorted(v.split(b"=", 1)[0].decode() for v in f.read().split(b"\0") if v)
        self.assertNotIn("DV_E2E_SECRET", names)
        self.assertNotIn("UNZIPOPT", names)
        self.assertNotIn("HOME", names)


class TwoInstallers(UnattendedCase):
    def test_second_installer_reports_and_changes_nothing(self):
        # The first one holds the lock while it waits for its password.
        args = ["--unattended", "--accept-license", "--user", "demo", "--password-file", "-",
                "--computer", "pc-first"]
        out, err = self.outputs()
        first = subprocess.Popen([self.installer] + args, cwd=self.start, stdin=subprocess.PIPE,
                                 stdout=out, stderr=err, env=self.env())
        self.addCleanup(wd.stop_process, first)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists("/run/diroverizo-setup.lock"):
            time.sleep(0.05)
        time.sleep(0.2)
        self.assertEqual(ANOTHER_INSTALLATION, self.install(computer="pc-second"), self.errors)
        self.assertIn("another installation of DIRoverizo is running", self.errors)
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])

        first.stdin.write(b"demo1234\n")
        first.stdin.close()
        self.assertEqual(OK, first.wait(timeout=120))
        self.collect(out, err)
        computer = self.assert_installed("demo")
        self.assertEqual("pc-first", computer["name"])
        # The lock went with the first installer: a third one may run.
        self.assertEqual(OK, self.install("--replace", computer="pc-third"), self.errors)


class FailureStatuses(UnattendedCase):
    def test_help_and_version_need_no_root_and_no_display(self):
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for option, expected in (("--help", "--unattended"), ("--version", "diroverizo-setup ")):
            self.assertEqual(OK, self.run_unattended(option, prefix=nobody), self.errors)
            self.assertIn(expected, self.printed)
        self.assertEqual([], os.listdir("/root"))

    def test_each_failure_has_its_status(self):
        pw = self.secret("pw", "demo1234\n")
        wrong = self.secret("wrong", "not-the-password\n")
        short = self.secret("short", "abc\n")
        base = ["--unattended", "--accept-license", "--user", "demo", "--computer", "pc1"]
        cases = [
            ("bad option", BAD_OPTIONS, base + ["--password-file", pw, "--bogus"], "unknown"),
            ("password on the command line", BAD_OPTIONS,
             base + ["--password", "demo1234"], "files only"),
            ("user name over 24", BAD_OPTIONS,
             ["--unattended", "--accept-license", "--user", "u" * 25, "--password-file", pw,
              "--computer", "pc1"], "24"),
            ("missing password file", BAD_OPTIONS,
             base + ["--password-file", os.path.join(self.work, "absent")], "absent"),
            ("short password", BAD_OPTIONS, base + ["--password-file", short], "6 characters"),
            ("license", LICENSE, ["--unattended", "--user", "demo", "--password-file", pw,
                                  "--computer", "pc1"], "license"),
            ("login refused", LOGIN, base + ["--password-file", wrong],
             "Incorrect username or password"),
            ("registration refused", REGISTRATION,
             ["--unattended", "--accept-license", "--user", "demo", "--password-file", pw,
              "--computer", "   "], "Please enter a name for this computer."),
        ]
        for name, status, args, message in cases:
            with self.subTest(name):
                self.assertEqual(status, self.run_unattended(*args), self.errors)
                self.assertIn(message, self.errors)
                self.assert_nothing_installed()
                if status == LOGIN:
                    # A failed run on a clean machine keeps its log from the
                    # first line, the login's lines with it.
                    log = self.log_lines()
                    self.assertIn("Unattended installation started", log)
                    self.assertTrue(any("status 7, login refused" in line for line in log), log)
                    self.assertTrue(any("login.asp" in line for line in log), log)
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])

    def test_not_root(self):
        pw = self.secret("pw", "demo1234\n")
        os.chmod(self.work, 0o755)
        os.chmod(pw, 0o644)
        self.assertEqual(NOT_ROOT, self.run_unattended(
            "--unattended", "--accept-license", "--user", "demo", "--password-file", pw,
            "--computer", "pc1", prefix=["setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"]))
        self.assertIn("root", self.errors)
        self.assert_nothing_installed()

    def test_no_server_address(self):
        pw = self.secret("pw", "demo1234\n")
        # The stamped installer with the server address taken out of its block.
        with open(self.installer, "rb") as f:
            image = f.read()
        stamped = b"url(%s" % self.central.origin.encode()
        self.assertIn(stamped, image)
        blank = os.path.join(self.work, "no-server")
        with open(blank, "wb") as f:
            f.write(image.replace(stamped, b"url(" + b")" + b"K" * (len(stamped) - 5)))
        os.chmod(blank, 0o755)
        self.assertEqual(NO_SERVER, self.run_unattended(
            "--unattended", "--accept-license", "--user", "demo", "--password-file", pw,
            "--computer", "pc1", installer=blank))
        self.assertIn("connection node is unknown", self.errors)
        self.assert_nothing_installed()

    def test_download_failed(self):
        self.central.stop()
        folder = os.path.join(self.work, "no-package")
        os.mkdir(folder)
        self.central = e2e.Central(folder, package=None,   # the package path answers 404
                                   tls=self.server_tls())
        self.addCleanup(self.central.stop)
        owner, _ = self.central.add_user("demo", "demo1234", "demo@example.com")
        self.installer = self.central.stamped_installer(self.work, owner)
        self.assertEqual(DOWNLOAD, self.install())
        self.assertIn("Error!", self.printed)
        self.assertIn("could not be downloaded", self.errors)
        self.assert_nothing_installed()

    def test_settings_not_written(self):
        os.makedirs("/root/KVO/com.kvo.connect.service")   # a folder in the file's place
        self.assertEqual(SETTINGS, self.install())
        self.assertIn("settings file", self.errors)
        self.assertTrue(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertIn("Error:Creation XML File Fail", self.log_lines())
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], e2e.service_pids())

    def test_read_only_script_folder_is_refused_before_the_login(self):
        # The script folder is read-only, as on an image-based system: found
        # before the login, so no computer is registered and nothing placed.
        subprocess.run(["mount", "-o", "remount,ro", "/etc/init.d"], check=True)
        self.addCleanup(subprocess.run, ["mount", "-o", "remount,rw", "/etc/init.d"], check=True)
        self.assertEqual(READ_ONLY_PLACE, self.install(), self.errors)
        self.assertIn("/etc/init.d is read-only", self.errors)
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertFalse(os.path.exists("/root/KVO/com.kvo.connect.service"))
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])
        self.assertFalse(any("login.asp" in line for line in self.log_lines()), self.log_lines())
        self.assertEqual([], e2e.service_pids())

    def test_selinux_enforcing_without_a_label_is_not_started(self):
        # SELinux enforces (a fake /sys/fs/selinux/enforce in this sandbox)
        # and restorecon fails: the program stays unstarted, with its status.
        subprocess.run(["mount", "-t", "tmpfs", "dv-sysfs", "/sys/fs"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/sys/fs"], check=True)
        os.mkdir("/sys/fs/selinux")
        with open("/sys/fs/selinux/enforce", "w") as f:
            f.write("1")
        stub = os.path.join(self.work, "bin")
        os.mkdir(stub)
        calls = os.path.join(self.work, "selinux-calls")
        for name, status in (("semanage", 0), ("restorecon", 1)):
            with open(os.path.join(stub, name), "w") as f:
                f.write("#!/bin/sh\necho \"%s $*\" >> '%s'\nexit %d\n" % (name, calls, status))
            os.chmod(os.path.join(stub, name), 0o755)
        # The installer runs programs from the system folders only (its PATH
        # is fixed): the stand-ins are laid over /usr/sbin in this sandbox.
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s:/usr/sbin" % stub, "/usr/sbin"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/usr/sbin"], check=True)
        self.assertEqual(LABEL_FAILED, self.install(), self.errors)
        self.assertIn("SELinux enforces on this computer", self.errors)
        self.assertTrue(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual([], e2e.service_pids())
        with open(calls) as f:
            self.assertIn("semanage fcontext -a -t bin_t /root/KVO(/.*)?\n", f.read())
        self.assertTrue(any("Command \"restorecon -R /root/KVO\": exit status 1" in line
                            for line in self.log_lines()), self.log_lines())


class StartUpLog(UnattendedCase):
    """On a machine without /root/KVO, the run's log is chosen before its
    first line: the log starts with the root environment, and the proxy's
    choice is in it, before the line that starts the unattended
    installation."""

    def test_proxy_choice_is_logged_before_the_run_starts(self):
        pw = self.secret("pw", "demo1234\n")
        # Runs that stop right after their start (no --accept-license).
        args = ["--unattended", "--user", "demo", "--password-file", pw, "--computer", "pc1"]
        cases = [
            ("direct", [], {}, "Proxy: none (direct connections)"),
            ("--proxy", ["--proxy", "http://127.0.0.1:9"], {},
             "Proxy: https 127.0.0.1:9, http 127.0.0.1:9 (from --proxy)"),
            ("https_proxy", [], {"https_proxy": "http://127.0.0.1:9"},
             "Proxy: https 127.0.0.1:9, http direct (from https_proxy)"),
        ]
        for name, extra, variables, proxy_line in cases:
            with self.subTest(name):
                e2e.empty_sandbox()
                self.assertFalse(os.path.exists("/root/KVO"))
                env = dict(self.env(), **variables)
                for variable in ("no_proxy", "NO_PROXY"):
                    env.pop(variable, None)
                self.assertEqual(LICENSE, self.run_unattended(*(args + extra), env=env),
                                 self.errors)
                log = self.log_lines()
                self.assertTrue(log and log[0].startswith("Root environment: umask 022"), log)
                self.assertIn(proxy_line, log)
                self.assertIn("Unattended installation started", log)
                self.assertLess(log.index(proxy_line),
                                log.index("Unattended installation started"), log)


class PackageDigest(UnattendedCase):
    """A sha256(...) entry in the stamped block: only that package is used."""

    def with_digest(self, hexdigest):
        """A copy of the stamped installer whose block also names a digest."""
        # The server stamps the digest of the package it serves: that entry
        # gives way to the one under test.
        return restamped(self.installer, self.central.origin, self.work,
                         "setup-" + hexdigest[:8], rb"sha256\([0-9a-fA-F]*\)",
                         b"sha256(" + hexdigest.encode() + b")")

    def test_only_the_published_package_is_installed(self):
        with open(e2e.PACKAGE, "rb") as f:
            right = hashlib.sha256(f.read()).hexdigest()
        wrong = hashlib.sha256(b"another package").hexdigest()
        pw = self.secret("pw", "demo1234\n")
        args = ["--unattended", "--accept-license", "--user", "demo", "--password-file", pw,
                "--computer", "pc-digest"]

        self.assertEqual(DIGEST, self.run_unattended(*args, installer=self.with_digest(wrong)),
                         self.errors)
        self.assertIn("package digest mismatch", self.errors)
        self.assertTrue(any("package digest mismatch" in line for line in self.log_lines()))
        self.assertFalse(any("unzip" in line for line in self.log_lines()))
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude.zip"))
        self.assert_nothing_installed()

        self.assertEqual(OK, self.run_unattended(*args, "--replace",
                                                 installer=self.with_digest(right)), self.errors)
        self.assertTrue(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertTrue(any("digest matches" in line for line in self.log_lines()))


class ServerIdentity(UnattendedCase):
    """The server's identity over HTTPS: a pin(...) entry in the stamped
    block, and a certificate from a CA that the CA store does not hold."""

    def args(self, computer):
        pw = self.secret("pw", "demo1234\n")
        return ["--unattended", "--accept-license", "--user", "demo", "--password-file", pw,
                "--computer", computer]

    def with_pin(self, hexdigest):
        return restamped(self.installer, self.central.origin, self.work,
                         "setup-pin-" + hexdigest[:8], rb"pin\([0-9a-fA-F]*\)",
                         b"pin(" + hexdigest.encode() + b")")

    def test_pinned_key_installs_and_another_key_is_refused(self):
        right = e2e.certificates.key_pin(self.server_tls()[0])
        wrong = e2e.certificates.key_pin(e2e.https_material()["untrusted"][0])
        self.assertEqual(UNTRUSTED, self.run_unattended(*self.args("pc-pin"),
                                                        installer=self.with_pin(wrong)),
                         self.errors)
        self.assertIn("identity could not be verified", self.errors)
        with open(self.central.log, encoding="latin-1") as f:
            self.assertNotIn("login.asp", f.read())
        self.assert_nothing_installed()

        self.assertEqual(OK, self.run_unattended(*self.args("pc-pin"),
                                                 installer=self.with_pin(right)), self.errors)
        computer = self.assert_installed("demo")
        self.assertEqual("pc-pin", computer["name"])

    def test_unknown_ca_exits_with_its_status_and_installs_nothing(self):
        self.central.stop()
        folder = os.path.join(self.work, "untrusted")
        os.mkdir(folder)
        self.central = e2e.Central(folder, tls=e2e.https_material()["untrusted"])
        self.addCleanup(self.central.stop)
        owner, _ = self.central.add_user("demo", "demo1234", "demo@example.com")
        self.installer = self.central.stamped_installer(self.work, owner)
        self.assertEqual(UNTRUSTED, self.run_unattended(*self.args("pc-unknown-ca")),
                         self.errors)
        self.assertIn("identity could not be verified", self.errors)
        self.assertNotIn("demo1234", "\n".join(self.log_lines()))
        with open(self.central.log, encoding="latin-1") as f:
            self.assertNotIn("login.asp", f.read())
        self.assert_nothing_installed()
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])


class ThroughProxy(UnattendedCase):
    """The server behind nginx (Debian's) with Mozilla's modern TLS profile
    (TLS 1.3 only), reached through tinyproxy with basic authentication,
    named by https_proxy: the installation goes through the CONNECT tunnel,
    the proxy's password never reaches the log or the output, and a proxy
    that refuses gets its own status."""

    USER, PASSWORD = "alice", "Prx7secret"

    def setUp(self):
        super().setUp()
        e2e.behind_nginx_and_proxy(self, self.USER, self.PASSWORD)

    def proxy_env(self, credentials):
        """The environment with https_proxy naming the proxy (None: no
        proxy variable)."""
        env = self.env()
        for name in ("no_proxy", "NO_PROXY"):
            env.pop(name, None)
        if credentials is not None:
            env["https_proxy"] = "http://%s127.0.0.1:%d" % (credentials, self.proxy_port)
        return env

    def test_installs_through_the_proxy_and_nginx_tls13(self):
        env = self.proxy_env("%s:%s@" % (self.USER, self.PASSWORD))
        # No process's command line holds the proxy's password at any moment
        # of the run.
        with CmdlineWatch([self.PASSWORD]) as watch:
            status = self.install(env=env)
        self.assertEqual(OK, status, self.errors)
        self.assertEqual([], watch.leaks)
        self.assertTrue(watch.seen("--password-file"), "the watch saw the installer run")
        self.central.host = "localhost:%d" % self.nginx_port   # the stamped server
        self.assert_installed("demo")
        self.assertIn("Proxy: 127.0.0.1:%d" % self.proxy_port, self.printed)
        log = "\n".join(self.log_lines())
        self.assertIn("tunnel to localhost:%d open" % self.nginx_port, log)
        self.assertIn("TLSv1.3", log)
        self.assertNotIn(self.PASSWORD, log)
        self.assertNotIn(self.PASSWORD, self.printed + self.errors)
        with open(self.proxy_log, encoding="latin-1") as f:
            self.assertIn("CONNECT", f.read())

    def test_proxy_file_installs_and_no_command_line_holds_the_password(self):
        """The proxy with its credentials from --proxy-file (mode 0600): the
        installation goes through it, and no process's command line, the
        installer's or any program's it starts, holds the password at any
        moment of the run."""
        url = "http://%s:%s@127.0.0.1:%d" % (self.USER, self.PASSWORD, self.proxy_port)
        proxy_file = self.secret("proxy", url + "\n")
        with CmdlineWatch([self.PASSWORD]) as watch:
            status = self.install("--proxy-file", proxy_file, env=self.proxy_env(None))
        self.assertEqual(OK, status, self.errors)
        self.assertEqual([], watch.leaks)
        self.assertTrue(watch.seen("--proxy-file"), "the watch saw the installer run")
        self.central.host = "localhost:%d" % self.nginx_port
        self.assert_installed("demo")
        log = "\n".join(self.log_lines())
        self.assertIn("Proxy 127.0.0.1:%d (--proxy-file) for localhost" % self.proxy_port, log)
        self.assertNotIn(self.PASSWORD, log + self.printed + self.errors)

    def test_credentials_on_the_command_line_are_refused(self):
        """--proxy with user:password@ is refused (status 2) with a message
        that says where credentials go, without repeating them; so is a
        proxy file that others may read or that is a link."""
        url = "http://%s:%s@127.0.0.1:%d" % (self.USER, self.PASSWORD, self.proxy_port)
        env = self.proxy_env(None)
        self.assertEqual(BAD_OPTIONS, self.install("--proxy", url, env=env))
        self.assertIn("--proxy must not hold credentials", self.errors)
        self.assertIn("--proxy-file", self.errors)
        self.assertNotIn(self.PASSWORD, self.errors + self.printed)
        self.assertEqual(BAD_OPTIONS, self.run_unattended("--unattended", "--uninstall",
                                                          "--proxy", url, env=env))
        self.assertIn("--proxy must not hold credentials", self.errors)
        open_file = self.secret("proxy-open", url + "\n", mode=0o644)
        self.assertEqual(BAD_OPTIONS, self.install("--proxy-file", open_file, env=env))
        self.assertIn("chmod 600", self.errors)
        private = self.secret("proxy-private", url + "\n")
        link = os.path.join(self.work, "proxy-link")
        os.symlink(private, link)
        self.assertEqual(BAD_OPTIONS, self.install("--proxy-file", link, env=env))
        self.assertIn("is a link", self.errors)
        self.assertNotIn(self.PASSWORD, self.errors + self.printed)
        self.assert_nothing_installed()

    def test_refusing_proxy_has_its_status_and_installs_nothing(self):
        for credentials in ("", "%s:wrong@" % self.USER):
            with self.subTest(credentials=credentials):
                empty_env = self.proxy_env(credentials)
                self.assertEqual(PROXY_REFUSED, self.install(env=empty_env), self.errors)
                self.assertIn("proxy 127.0.0.1:%d" % self.proxy_port, self.errors)
                self.assertNotIn("wrong", self.errors)
                self.assert_nothing_installed()
        with open(self.central.log, encoding="latin-1") as f:
            self.assertNotIn("login.asp", f.read())


class Uninstall(UnattendedCase):
    """--unattended --uninstall: nothing left, the server told, twice
    harmless; the systemd road with a stand-in systemctl; a machine without
    any init system that can start the service."""

    def uninstall(self):
        return self.run_unattended("--unattended", "--uninstall")

    def uninstall_log(self):
        try:
            with open(UNINSTALL_LOG, encoding="latin-1") as f:
                return [line[25:].rstrip("\n") for line in f]
        except OSError:
            return []

    def assert_removed(self):
        self.assert_nothing_installed()
        self.assertEqual([], os.listdir("/root"))
        self.assertFalse(os.path.exists("/etc/systemd/system/diroverizo.service"))

    def stand_in(self, path, body):
        """Bind-mounts a script over the program at path (in this sandbox
        only)."""
        script = os.path.join(self.work, os.path.basename(path))
        with open(script, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(script, 0o755)
        subprocess.run(["mount", "--bind", script, path], check=True)
        self.addCleanup(subprocess.run, ["umount", path])

    def test_removes_everything_tells_the_server_and_twice_is_harmless(self):
        self.assertEqual(OK, self.install(), self.errors)
        computer = self.assert_installed("demo")
        self.assertEqual(OK, self.uninstall(), self.errors)
        self.assertIn("DIRoverizo removed", self.printed)
        self.assert_removed()
        records = self.central.records("demo")
        removed = [r for r in records if r["kind"] == "computer" and r["id"] == computer["id"]]
        self.assertIsNotNone(removed[0]["removed"], records)
        log = self.uninstall_log()
        self.assertIn("Unattended removal started", log)
        self.assertTrue(any(line.startswith("Removal notice for computer %s sent to" %
                                            computer["id"]) for line in log), log)

        self.assertEqual(NOTHING_INSTALLED, self.uninstall(), self.errors)
        self.assertIn("not installed", self.errors)
        self.assert_removed()

    def test_systemd_road_through_a_stand_in_systemctl(self):
        calls = os.path.join(self.work, "systemctl-calls")
        state = os.path.join(self.work, "systemctl-pid")
        os.makedirs("/run/systemd/system")
        # The next test of this sandbox finds no systemd again (cleanups run
        # last in, first out: after the stand-in is gone).
        self.addCleanup(shutil.rmtree, "/run/systemd", True)
        self.stand_in("/usr/bin/systemctl", """echo "$*" >> '%(calls)s'
case "$1" in
  start) (cd /root/KVO && exec setsid /root/KVO/ZEZiduzude </dev/null >/dev/null 2>&1) &
         echo $! > '%(state)s' ;;
  stop) [ -f '%(state)s' ] && kill $(cat '%(state)s'); rm -f '%(state)s' ;;
  is-active) [ -f '%(state)s' ] && kill -0 $(cat '%(state)s') 2>/dev/null || exit 3 ;;
esac
exit 0
""" % {"calls": calls, "state": state})
        self.assertEqual(OK, self.install(), self.errors)
        self.assertIn("registered with systemd", self.printed)
        self.assertEqual([], os.listdir("/etc/init.d"), "an init script beside the unit")
        self.assertEqual([], e2e.run_level_links())
        with open("/etc/systemd/system/diroverizo.service") as f:
            self.assertIn("ExecStart=/root/KVO/ZEZiduzude\n", f.read())
        self.assertEqual(0o644, os.stat("/etc/systemd/system/diroverizo.service").st_mode & 0o7777)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and len(e2e.service_pids()) != 1:
            time.sleep(0.05)
        service_log = ""
        if os.path.exists("/root/KVO/KVO/ZEZiduzude.log"):
            with open("/root/KVO/KVO/ZEZiduzude.log") as f:
                service_log = f.read()
        self.assertEqual(1, len(e2e.service_pids()), service_log)
        with open(calls) as f:
            self.assertEqual(["daemon-reload", "enable diroverizo.service",
                              "start diroverizo.service",
                              "is-active --quiet diroverizo.service"], f.read().splitlines())
        os.unlink(calls)

        self.assertEqual(OK, self.uninstall(), self.errors)
        self.assert_removed()
        with open(calls) as f:
            self.assertEqual(["stop diroverizo.service", "disable diroverizo.service",
                              "daemon-reload"], f.read().splitlines())

    def test_no_init_system_installs_nothing(self):
        # A Debian machine whose update-rc.d is gone, without systemd or OpenRC.
        for path in ("/usr/sbin/update-rc.d",):
            if os.path.exists(path):
                subprocess.run(["mount", "--bind", "/dev/null", path], check=True)
                self.addCleanup(subprocess.run, ["umount", path])
        self.assertEqual(NO_INIT_SYSTEM, self.install(), self.errors)
        self.assertIn("no init system", self.errors)
        self.assert_nothing_installed()
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])


if __name__ == "__main__":
    unittest.main()
