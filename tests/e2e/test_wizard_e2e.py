#!/usr/bin/python3
"""End-to-end tests of the installer program: the real installer, stamped by
the reference central server, run as root in the sandbox of
scripts/sandbox.sh under Xvfb and driven from the keyboard with xdotool.

Run inside the sandbox (CTest does so):
  scripts/sandbox.sh [--no-debian] -- python3 test_wizard_e2e.py [TestClass]
Environment: DV_INSTALLER (the built installer), DV_SERVICE_PACKAGE (the
service package), DV_SOURCE_DIR (the source tree), DV_E2E_SHOTS (where the
driver's screenshots go; a refused page and a failed road leave one),
DV_E2E_WM (the window manager on the Xvfb: openbox, the default, or xfwm4).

Every test starts from an empty sandbox (the sandbox's own /root,
/etc/init.d, /etc/rc?.d and /run are emptied, every service process is
stopped) and its own server database; Xvfb and the window manager run for
the whole test class and are stopped at its end. Under the window manager
the keys reach the installer only through the focus it gave the window, and
each page is checked to be viewable, in the Normal state and focused.

A test class with TLS = True runs its roads over HTTPS: its server has a
certificate for "localhost" from a CA made at test time (certificates.py),
the installer is stamped with https://localhost:<port>/, and the sandbox's
CA store holds that CA alone.
"""

import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import certificates  # noqa: E402
import wizard_driver as wd  # noqa: E402

SOURCE = os.environ.get("DV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
INSTALLER = os.environ.get("DV_INSTALLER", "")
PACKAGE = os.environ.get("DV_SERVICE_PACKAGE", "")
SERVER = os.path.join(SOURCE, "server", "dvserver.py")

# The init script byte for byte as the installer must write it (shared with
# the deployment tests of tests/installer).
with open(os.path.join(SOURCE, "tests", "deployment", "expected_init_script"), "rb") as f:
    SCRIPT = f.read()

SETTINGS_KEYS = ["Alert", "Autoupdate", "Emergency", "Folder", "Host", "Host2", "InterfacePID",
                 "InterfaceVersion", "Key", "Key2", "Lang", "Mode", "Owner", "Play", "Sem", "Seq",
                 "ServicePID", "SocketEnabled", "SSL", "Active"]


def in_sandbox():
    return os.environ.get("DV_SANDBOX") == "1" and os.path.ismount("/root") and \
        os.path.ismount("/etc/init.d") and os.path.ismount("/run")


def service_pids():
    pids = []
    for comm in glob.glob("/proc/[0-9]*/comm"):
        try:
            with open(comm) as f:
                if f.read().strip() != "ZEZiduzude":
                    continue
            with open(comm[:-4] + "stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        pids.append(int(comm.split("/")[2]))
    return pids


def empty_sandbox():
    for pid in service_pids():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    # A checkout or build tree that scripts/sandbox.sh bound back below
    # /root is the machine's own: it stays.
    kept = [p for p in os.environ.get("DV_KEEP_VISIBLE", "").split("\n") if p]
    for folder in ["/root", "/etc/init.d"] + glob.glob("/etc/rc?.d"):
        for entry in os.listdir(folder):
            path = os.path.join(folder, entry)
            if any(k == path or k.startswith(path + "/") for k in kept):
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
    for leftover in ("/run/ZEZiduzude.pid",):
        if os.path.lexists(leftover):
            os.unlink(leftover)


def read_plist(path):
    """The settings file's entries, in order, as (key, value) pairs."""
    tree = ET.parse(path)
    d = tree.getroot().find("dict")
    items = list(d)
    return [(items[i].text or "", items[i + 1].text or "") for i in range(0, len(items), 2)]


def run_level_links():
    return sorted(os.path.relpath(p, "/etc") for p in glob.glob("/etc/rc?.d/[SK][0-9][0-9]KVOScript"))


_https = {}


def https_material():
    """Made once per test program: a CA that the sandbox's CA store holds
    alone ("ca"), a server certificate from it ("server"), and a server
    certificate from another CA that nobody trusts ("untrusted"), each a
    (certificate, key, CA certificate) triple as Central takes it."""
    if not _https:
        import atexit
        folder = tempfile.mkdtemp(prefix="dv-e2e-ca-")
        atexit.register(shutil.rmtree, folder, True)
        ca = certificates.make_ca(folder)
        other = certificates.make_ca(folder, "other-ca", "Unknown test CA")
        certificates.trust_only(ca[0], folder)
        _https["ca"] = ca[0]
        _https["server"] = certificates.make_server_certificate(folder, ca) + (ca[0],)
        _https["untrusted"] = certificates.make_server_certificate(folder, other, "untrusted") + \
            (other[0],)
    return _https


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def restamped(installer, origin, folder, name, drop, extra):
    """A copy of a stamped installer whose block, found by its url(origin
    entry, loses the entries that match the pattern drop and gains the text
    extra; overwritten in place, so the file keeps its size."""
    with open(installer, "rb") as f:
        image = bytearray(f.read())
    start = image.find(b"url(" + origin.encode())
    if start < 0:
        raise AssertionError("no url(%s entry in %s" % (origin, installer))
    end = image.index(b"\0", start)
    text = re.sub(drop, b"", bytes(image[start:end])) + extra
    region = max(end - start, len(text) + 1)
    image[start:start + region] = text + b"\0" * (region - len(text))
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(image)
    os.chmod(path, 0o755)
    return path


def wait_listening(port, seconds=10):
    import socket
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise AssertionError("nothing listens on port %d" % port)

def behind_nginx_and_proxy(case, user, password):
    """Puts nginx (Debian's) with Mozilla's modern TLS profile (TLS 1.3 only)
    in front of case.central, starts tinyproxy with basic authentication
    (user, password), and makes case.installer a copy stamped with nginx's
    address. Sets case.nginx_port, case.proxy_port, case.proxy_log; both
    servers stop when the test ends."""
    cert, key, _ = case.server_tls()
    work = case.work
    case.nginx_port, case.proxy_port = free_port(), free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                "error_log %s/nginx-error.log warn;\npid %s/nginx.pid;\n"
                "events { worker_connections 64; }\n"
                "http {\n access_log off;\n client_body_temp_path %s/nginx-body;\n"
                " proxy_temp_path %s/nginx-proxy;\n"
                " server {\n  listen 127.0.0.1:%d ssl;\n"
                "  ssl_certificate %s;\n  ssl_certificate_key %s;\n"
                "  ssl_protocols TLSv1.3;\n  ssl_prefer_server_ciphers off;\n"
                "  location / { proxy_pass https://127.0.0.1:%d; proxy_set_header Host $http_host; }\n"
                " }\n}\n" % (work, work, work, work, case.nginx_port, cert, key,
                               case.central.port))
    nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", work + "/", "-c", conf],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    case.addCleanup(wd.stop_process, nginx)
    tp = os.path.join(work, "tinyproxy.conf")
    case.proxy_log = os.path.join(work, "tinyproxy.log")
    with open(tp, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                "LogLevel Info\nBasicAuth %s %s\n" % (case.proxy_port, user, password))
    with open(case.proxy_log, "w") as out:
        proxy = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", tp], stdout=out,
                                 stderr=subprocess.STDOUT)
    case.addCleanup(wd.stop_process, proxy)
    wait_listening(case.nginx_port)
    wait_listening(case.proxy_port)
    case.installer = restamped(case.installer, case.central.origin, work, "setup-behind-nginx",
                               rb"url\([^)]*\)", b"url(https://localhost:%d/)" % case.nginx_port)


class Central:
    """The reference server on a loopback port with its own database; over
    TLS when tls is a (certificate, key, CA certificate) triple, on a port
    picked beforehand so that the stamped URL can name "localhost"."""

    def __init__(self, folder, package=PACKAGE, tls=None):
        self.db = os.path.join(folder, "central.db")
        self.log = os.path.join(folder, "server.log")
        self.tls = tls
        args = [sys.executable, SERVER, "--db", self.db, "--log", self.log,
                "--installer", INSTALLER]
        if package:
            args += ["--package", package]
        for attempt in range(5):
            port = free_port() if tls else 0
            extra = ["--port", str(port)]
            if tls:
                extra += ["--tls-cert", tls[0], "--tls-key", tls[1], "--public-url",
                          "https://%s:%d/" % (certificates.SERVER_NAME, port)]
            self.proc = subprocess.Popen(args + extra, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
            line = self.proc.stdout.readline()
            if line.startswith("listening on "):
                break
            wd.stop_process(self.proc)
            if not tls or attempt == 4:   # over TLS the port may have been taken meanwhile
                raise RuntimeError("the server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])
        if tls:
            self.host = "%s:%d" % (certificates.SERVER_NAME, self.port)
            self.origin = "https://" + self.host
        else:
            self.host = "127.0.0.1:%d" % self.port
            self.origin = "http://" + self.host

    def stop(self):
        wd.stop_process(self.proc)

    def command(self, *args, stdin=None):
        p = subprocess.run([sys.executable, SERVER, "--db", self.db] + list(args), input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return p.returncode, p.stdout

    def add_user(self, login, password, mail):
        # The password goes on standard input: the server refuses it on its command line.
        rc, out = self.command("add-user", "--login", login, "--mail", mail,
                               "--owner-name", login + " owner", stdin=password + "\n")
        if rc != 0:
            raise RuntimeError("add-user failed")
        ids = dict(line.split("=") for line in out.split())
        return int(ids["owner_id"]), int(ids["user_id"])

    def records(self, login):
        rc, out = self.command("show", "--login", login, "--json")
        return json.loads(out) if rc == 0 else []

    def stamped_installer(self, folder, owner):
        """The installer as a customer downloads it."""
        import ssl
        import urllib.request
        path = os.path.join(folder, "diroverizo-setup")
        context = ssl.create_default_context(cafile=self.tls[2]) if self.tls else None
        with urllib.request.urlopen("%s/download/setup?own=%d" % (self.origin, owner),
                                    timeout=30, context=context) as answer, \
                open(path, "wb") as out:
            out.write(answer.read())
        os.chmod(path, 0o755)
        return path


class WizardCase(unittest.TestCase):
    """Xvfb and a work folder for the class; an empty sandbox and a fresh
    server for every test (over HTTPS when TLS is true)."""

    TLS = False
    extra_env = {}   # environment variables added to the installer's

    def server_tls(self):
        """The TLS triple of this class's servers, or None."""
        return https_material()["server"] if self.TLS else None

    @classmethod
    def setUpClass(cls):
        if not in_sandbox():
            raise unittest.SkipTest("not inside scripts/sandbox.sh")
        for path in (INSTALLER, PACKAGE):
            if not os.path.exists(path):
                raise unittest.SkipTest("missing %s" % path)
        cls.xvfb, cls.display = wd.start_xvfb()
        try:
            cls.wm = wd.WindowManager(cls.display, os.environ.get("DV_E2E_WM") or "openbox")
        except wd.DriverError:
            wd.stop_process(cls.xvfb)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()
        wd.stop_process(cls.xvfb)

    def setUp(self):
        empty_sandbox()
        self.work = tempfile.mkdtemp(prefix="dv-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.start = os.path.join(self.work, "start")   # the installer's working folder
        os.mkdir(self.start)
        self.central = Central(self.work, tls=self.server_tls())
        self.addCleanup(self.central.stop)
        self.owner, self.user = self.central.add_user("demo", "demo1234", "demo@example.com")
        self.installer = self.central.stamped_installer(self.work, self.owner)
        self.runs = 0
        self.launched = None

    # --- running the installer --------------------------------------------

    def launch(self, installer=None, title=wd.TITLE, args=()):
        self.runs += 1
        self.output = os.path.join(self.work, "output-%d.txt" % self.runs)
        out = open(self.output, "wb")
        # Straight to the loopback server unless the test names a proxy.
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env.update(DISPLAY=self.display, **self.extra_env)
        proc = subprocess.Popen([installer or self.installer] + list(args), cwd=self.start,
                                stdout=out, stderr=subprocess.STDOUT, env=env)
        out.close()
        self.launched = proc
        self.addCleanup(wd.stop_process, proc)
        # Screenshots of a failing road stay where the build can show them.
        shots = os.environ.get("DV_E2E_SHOTS") or os.path.join(self.work, "shots")
        w = wd.Wizard(self.display, shots=shots, managed=True, title=title,
                      shot_prefix="%s-%d-%s" % (self._testMethodName, self.runs, self.wm.name))
        try:
            w.wait_window(process=proc)
        except wd.DriverError as e:
            with open(self.output, "rb") as f:
                raise wd.DriverError("%s; the installer printed: %r" % (e, f.read()[-2000:]))
        return proc, w

    def login_until_alert(self, password, log_line=None):
        """Launches the installer and logs in as demo with password; the
        alert that follows must stand focused above the wizard (and, with
        log_line, be named in the log); OK closes it and the wizard has the
        focus again. Returns (process, wizard)."""
        proc, w = self.launch()
        wd.welcome(w, by_return=True)
        wd.license_accept(w, by_return=True)
        w.type("demo")
        w.keys("Tab")
        w.type(password)
        w.keys("Return")
        alert = w.alert_window()
        w.check_alert_above(alert)
        w.shot("%s-alert" % self._testMethodName, whole_screen=True)
        if log_line:
            self.wait_log_line(log_line)
        w.keys("Return")                          # OK closes the alert
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and alert in \
                [int(x) for x in w._run("xdotool", "search", "--onlyvisible", "--name",
                                        "^%s$" % wd.TITLE, check=False).split()]:
            time.sleep(0.05)
        w.check_shown(w.window)                   # the wizard has the focus again
        return proc, w

    def stop_launched(self):
        """Stops the installer launched last (a failed subtest's, whose
        window would otherwise stay for the next one)."""
        wd.stop_process(self.launched)

    def finish_run(self, proc, timeout=90):
        status = proc.wait(timeout)
        with open(self.output, "rb") as f:
            self.printed = f.read().decode("latin-1")
        return status

    def install_existing(self, outcome="DIRoverizo has been installed and started.",
                         by_return=False):
        proc, w = self.launch()
        wd.existing_account_road(w, "demo", "demo1234", by_return=by_return)
        self.assertEqual(0, self.finish_run(proc), self.printed)
        # The window said so before OK ended the program.
        self.assertIn("Outcome shown: " + outcome, self.log_lines())

    def wait_log_line(self, line, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if line in self.log_lines():
                return
            time.sleep(0.1)
        self.fail("no log line %r within %d s; the log: %r" % (line, timeout, self.log_lines()))

    def log_lines(self):
        try:
            with open("/root/KVO/KVO/diroverizo_installer.log", encoding="latin-1") as f:
                return [line[25:].rstrip("\n") for line in f]
        except OSError:
            return []

    # --- what an installation leaves -------------------------------------

    def assert_installed(self, login):
        with open("/etc/init.d/KVOScript", "rb") as f:
            self.assertEqual(SCRIPT, f.read())
        self.assertTrue(os.access("/etc/init.d/KVOScript", os.X_OK))

        records = self.central.records(login)
        user = next(r for r in records if r["kind"] == "user")
        computers = [r for r in records if r["kind"] == "computer" and r["removed"] is None]
        self.assertEqual(1, len(computers), records)
        computer = computers[0]

        entries = read_plist("/root/KVO/com.kvo.connect.service")
        self.assertEqual(SETTINGS_KEYS, [k for k, _ in entries])
        settings = dict(entries)
        self.assertEqual(str(computer["id"]), settings["Key"])
        self.assertEqual(str(user["owner_id"]), settings["Owner"])
        self.assertEqual(self.central.host, settings["Host"])
        self.assertEqual(self.central.host, settings["Host2"])
        self.assertEqual(str(computer["seq"]), settings["Seq"])
        self.assertEqual(computer["pwd_digest"] or "", settings["Key2"])
        self.assertEqual(0o600, os.stat("/root/KVO/com.kvo.connect.service").st_mode & 0o777)

        with open("/var/run/ZEZiduzude.pid") as f:
            pid = int(f.read())
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and pid not in service_pids():
            time.sleep(0.05)
        self.assertIn(pid, service_pids())
        self.assertEqual(1, len(service_pids()))

        # The program: a regular root file that nobody else may write; the
        # private download folder is gone.
        st = os.lstat("/root/KVO/ZEZiduzude")
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(0o755, st.st_mode & 0o7777)
        self.assertEqual(0o755, os.stat("/etc/init.d/KVOScript").st_mode & 0o7777)
        self.assertEqual(["KVO", "ZEZiduzude", "com.kvo.connect.service"], sorted(os.listdir("/root/KVO")))

        log = self.log_lines()
        self.assertTrue(any(line.startswith("Service program placed at /root/KVO/ZEZiduzude (0755, ")
                            for line in log), log)
        for line in ("Settings file /root/KVO/com.kvo.connect.service written",
                     "/etc/init.d/KVOScript written (0755)",
                     "Command \"/etc/init.d/KVOScript start\" in /root/KVO: exit status 0",
                     "Installation finished"):
            self.assertIn(line, log)
        return computer


class ExistingAccount(WizardCase):
    """Over HTTPS: the four account requests and the package download."""

    TLS = True

    def test_fresh_installation(self):
        self.install_existing()
        self.assert_installed("demo")
        self.assertTrue(any(line.startswith("TLS: connected to localhost")
                            for line in self.log_lines()), self.log_lines())
        self.assertIn("Command \"update-rc.d KVOScript defaults\": exit status 0", self.log_lines())
        self.assertEqual(["rc0.d/K01KVOScript", "rc1.d/K01KVOScript", "rc2.d/S01KVOScript",
                          "rc3.d/S01KVOScript", "rc4.d/S01KVOScript", "rc5.d/S01KVOScript",
                          "rc6.d/K01KVOScript"], run_level_links())
        self.assertEqual([], os.listdir(self.start))


class ThroughProxy(WizardCase):
    """The wizard's road to a server behind nginx with TLS 1.3 only, through
    tinyproxy with basic authentication named by https_proxy; the log names
    the proxy by host and port, and its password is nowhere."""

    TLS = True
    USER, PASSWORD = "alice", "Wiz4rdPrx"

    def setUp(self):
        super().setUp()
        behind_nginx_and_proxy(self, self.USER, self.PASSWORD)
        self.extra_env = {"https_proxy": "http://%s:%s@127.0.0.1:%d" % (
            self.USER, self.PASSWORD, self.proxy_port)}

    def test_installs_through_the_proxy(self):
        # (The page's status line names the proxy: OutcomeMessage's unit
        # test; the log keeps the status alone and names the proxy itself.)
        self.install_existing()
        self.central.host = "localhost:%d" % self.nginx_port   # the stamped server
        self.assert_installed("demo")
        log = "\n".join(self.log_lines())
        self.assertIn("Proxy 127.0.0.1:%d (https_proxy) for localhost:%d"
                      % (self.proxy_port, self.nginx_port), log)
        self.assertIn("tunnel to localhost:%d open" % self.nginx_port, log)
        self.assertIn("TLSv1.3", log)
        self.assertNotIn(self.PASSWORD, log)
        with open(self.proxy_log, encoding="latin-1") as f:
            self.assertIn("CONNECT", f.read())


class Languages(WizardCase):
    """The whole road in the desktop user's language (LANG) and in the one
    given by --language: the keys find the same buttons, the install log
    stays English."""

    def road_in(self, code, drawn, env=None, args=()):
        self.extra_env = env or {}
        proc, w = self.launch(args=args)
        wd.existing_account_road(w, "demo", "demo1234",
                                 shot=lambda name: w.shot("%s-%s" % (code, name)))
        self.assertEqual(0, self.finish_run(proc), self.printed)
        self.assert_installed("demo")
        log = self.log_lines()
        self.assertTrue(any(line.startswith("Language %s, drawn in %s" % (code, drawn))
                            for line in log), log)
        self.assertIn("Outcome shown: DIRoverizo has been installed and started.", log)

    def test_german_from_the_locale(self):
        self.road_in("de", "DejaVu Sans", env={"LANG": "de_DE.UTF-8"})

    def test_japanese_from_the_option(self):
        # A CJK font (scripts/install-deps.sh), not DejaVu Sans.
        self.road_in("ja", "", args=("--language", "ja"))


class ReturnKeys(WizardCase):
    def test_every_page_left_with_return(self):
        """The whole road with Return on each page, wherever the focus is
        (never moved to Next): Next is the default button."""
        self.install_existing(by_return=True)
        self.assert_installed("demo")


class NewAccount(WizardCase):
    def test_new_account_road(self):
        proc, w = self.launch()
        account = {"name": "Ada", "surname": "Lovelace", "company": "Engines", "mail":
                   "ada@example.com", "telephone": "5550101", "login": "adalove",
                   "password": "secret99"}
        wd.new_account_road(w, account)
        self.assertEqual(0, self.finish_run(proc), self.printed)
        records = self.central.records("adalove")
        user = next(r for r in records if r["kind"] == "user")
        self.assertEqual("ada@example.com", user["mail"])
        self.assertNotEqual(self.user, user["id"])
        self.assert_installed("adalove")


class Uninstall(WizardCase):
    """diroverizo-setup --uninstall: the wizard's removal."""

    def test_removes_everything_and_tells_the_server(self):
        self.install_existing()
        computer = self.assert_installed("demo")
        proc, w = self.launch(args=["--uninstall"])
        w.shot("uninstall-question")
        w.press("space")                          # Next has the focus: remove
        w.shot("uninstall-removed")
        w.keys("Return")                          # OK closes the closing page
        self.assertEqual(0, self.finish_run(proc), self.printed)
        self.assertEqual([], service_pids())
        self.assertEqual([], os.listdir("/root"))
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], run_level_links())
        records = self.central.records("demo")
        mine = [r for r in records if r["kind"] == "computer" and r["id"] == computer["id"]]
        self.assertIsNotNone(mine[0]["removed"], records)
        with open("/var/log/diroverizo_uninstall.log", encoding="latin-1") as f:
            log = [line[25:].rstrip("\n") for line in f]
        self.assertIn("The removal wizard ends (removal ran)", log)

    def test_without_an_installation_says_so(self):
        proc, w = self.launch(args=["--uninstall"])
        w.shot("uninstall-nothing")
        w.keys("Return")                          # OK
        self.assertEqual(0, self.finish_run(proc), self.printed)
        with open("/var/log/diroverizo_uninstall.log", encoding="latin-1") as f:
            self.assertIn("Removal: DIRoverizo is not installed", f.read())
        self.assertEqual([], os.listdir("/root"))


class SecondRun(WizardCase):
    def test_removal_then_fresh_installation(self):
        self.install_existing()
        first = self.assert_installed("demo")

        pid = service_pids()[0]

        proc, w = self.launch()
        w.shot("previous-version")
        wd.previous_version(w, remove=True)
        # Next only records the choice: the earlier service keeps running
        # through the account pages.
        self.assertEqual([pid], service_pids())
        self.assertTrue(os.path.exists("/etc/init.d/KVOScript"))
        wd.existing_account_road(w, "demo", "demo1234")
        self.assertEqual(0, self.finish_run(proc), self.printed)
        # Removed after the registration, right before the download; the
        # server kept the machine's computer id for the new registration.
        self.assertNotIn(pid, service_pids())
        second = self.assert_installed("demo")
        self.assertEqual(first["id"], second["id"])

    def earlier_installation(self):
        """Installs, and returns what must stay of it: the server's record
        of its computer, its service's pid and its settings file."""
        self.install_existing()
        first = self.assert_installed("demo")
        with open("/root/KVO/com.kvo.connect.service", "rb") as f:
            return first, service_pids()[0], f.read()

    def assert_earlier_kept(self, first, pid, settings):
        self.assertEqual([pid], service_pids())
        with open("/root/KVO/com.kvo.connect.service", "rb") as f:
            self.assertEqual(settings, f.read())
        with open("/etc/init.d/KVOScript", "rb") as f:
            self.assertEqual(SCRIPT, f.read())
        self.assertEqual(7, len(run_level_links()))
        computer = [r for r in self.central.records("demo") if r["kind"] == "computer"][0]
        self.assertEqual(first["id"], computer["id"])
        self.assertIsNone(computer["removed"])

    def refused_page_keeps_the_earlier_installation(self, refuse):
        """Next on the previous-version page, then a page that the server
        refuses: the earlier service still runs and its files are as they
        were, while the wizard shows the refusal and after it has ended."""
        first, pid, settings = self.earlier_installation()
        proc, w = self.launch()
        wd.previous_version(w, remove=True)
        wd.welcome(w)
        wd.license_accept(w)
        with self.assertRaises(wd.DriverError):    # the refusal's message box
            refuse(w)
        for when in ("refused", "ended"):
            with self.subTest(when):
                self.assert_earlier_kept(first, pid, settings)
            wd.stop_process(proc)

    def test_refused_login_keeps_the_earlier_installation(self):
        self.refused_page_keeps_the_earlier_installation(
            lambda w: wd.login(w, "demo", "not-the-password"))

    def test_refused_registration_keeps_the_earlier_installation(self):
        def refuse(w):
            wd.login(w, "demo", "demo1234")
            wd.settings(w, computer_name="   ")
        self.refused_page_keeps_the_earlier_installation(refuse)

    def test_cancel_keeps_everything(self):
        first, pid, settings = self.earlier_installation()
        proc, w = self.launch()
        wd.previous_version(w, remove=False)
        self.assertEqual(0, self.finish_run(proc), self.printed)
        self.assert_earlier_kept(first, pid, settings)


class Failures(WizardCase):
    def test_cancel_at_welcome_installs_nothing(self):
        proc, w = self.launch()
        w.keys("Escape")                          # presses Cancel
        self.assertEqual(0, self.finish_run(proc), self.printed)
        # Only the run's log, kept from its first line.
        self.assertEqual(["KVO"], os.listdir("/root"))
        self.assertEqual(["KVO"], os.listdir("/root/KVO"))
        self.assertIn("The wizard was left without finishing: nothing installed", self.log_lines())
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], run_level_links())
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])

    def test_log_is_chosen_before_its_first_line(self):
        """On a machine without /root/KVO the wizard's log starts with the
        root environment, and its proxy's choice is in it before the road
        starts."""
        self.assertFalse(os.path.exists("/root/KVO"))
        proc, w = self.launch()
        w.keys("Escape")                          # presses Cancel
        self.assertEqual(0, self.finish_run(proc), self.printed)
        log = self.log_lines()
        self.assertTrue(log and log[0].startswith("Root environment: umask 022"), log)
        proxy = "Proxy: none (direct connections)"
        self.assertIn(proxy, log)
        self.assertLess(log.index(proxy), log.index("Installer started as root"), log)

    def test_refused_login_alert_stands_above_the_wizard(self):
        proc, w = self.login_until_alert("wrong-password")   # the server refuses
        w.keys("Escape")                          # Cancel from the login page
        self.assertEqual(0, self.finish_run(proc), self.printed)
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])

    def test_unreachable_server_at_download(self):
        proc, w = self.launch()
        wd.welcome(w)
        wd.license_accept(w)
        wd.login(w, "demo", "demo1234")
        wd.settings(w)
        self.central.stop()                       # gone before Finish
        wd.finish(w)
        # The failure is shown in the window, which waits for OK.
        self.wait_log_line("Outcome shown: The installation failed: "
                           "the service could not be downloaded.")
        time.sleep(0.5)
        self.assertIsNone(proc.poll(), "the installer ended before OK was pressed")
        wd.outcome(w, lambda: w.shot("%s-outcome" % self._testMethodName))
        self.assertEqual(0, self.finish_run(proc))
        self.assertIn("Error!", self.printed)
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertFalse(os.path.exists("/root/KVO/com.kvo.connect.service"))
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], run_level_links())
        self.assertEqual([], service_pids())

    def test_cancel_while_the_server_is_silent_ends_the_program_at_once(self):
        # A server that takes the connection and never answers: the stamped
        # address is pointed at it (same length, so the block keeps its size).
        import socket
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(16)
        self.addCleanup(silent.close)
        host = "127.0.0.1:%d" % silent.getsockname()[1]
        if len(host) != len(self.central.host):
            self.skipTest("the ports' texts differ in length")
        with open(self.installer, "rb") as f:
            image = f.read()
        stamped = ("url(http://" + self.central.host).encode()
        self.assertIn(stamped, image)
        with open(self.installer, "wb") as f:
            f.write(image.replace(stamped, ("url(http://" + host).encode()))
        proc, w = self.launch()
        wd.welcome(w)
        wd.license_accept(w)
        w.type("demo")                            # Username has the focus
        w.keys("Tab")
        w.type("demo1234")
        before = w.screen_hash()
        w.keys("Return")                          # the login waits for the server
        w.wait_change(before)                     # the page says it contacts the server
        w.shot("%s-contacting" % self._testMethodName)
        self.assertIsNone(proc.poll(), "the installer ended during the login")
        # The focus is on Cancel while the request runs: Space presses it.
        pressed = time.monotonic()
        w.keys("space")
        self.assertEqual(0, self.finish_run(proc, timeout=10), self.printed)
        self.assertLess(time.monotonic() - pressed, 5.0,
                        "the program waited for the abandoned request")
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual([], os.listdir("/etc/init.d"))

    def test_unwritable_settings_file(self):
        os.makedirs("/root/KVO/com.kvo.connect.service")   # a folder in the file's place
        self.install_existing("The installation failed: the settings file could not be written.")
        self.assertTrue(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertIn("Error:Creation XML File Fail", self.log_lines())
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], run_level_links())
        self.assertEqual([], service_pids())


class ServerIdentity(WizardCase):
    """Over HTTPS with a server whose certificate comes from a CA that the
    CA store does not hold: the login is refused with the message that the
    server's identity could not be verified; nothing reaches the server."""

    TLS = True

    def server_tls(self):
        return https_material()["untrusted"]

    def test_unknown_ca_is_named_and_nothing_is_sent(self):
        os.mkdir("/root/KVO")                     # the log is kept only once this folder exists
        # The login meets the unknown CA.
        proc, w = self.login_until_alert(
            "demo1234", "Alert shown: The server's identity could not be verified; "
            "nothing was sent to it.")
        w.keys("Escape")                          # Cancel from the login page
        self.assertEqual(0, self.finish_run(proc), self.printed)
        self.assertNotIn("demo1234", "\n".join(self.log_lines()))
        with open(self.central.log, encoding="latin-1") as f:
            self.assertNotIn("login.asp", f.read())
        self.assertFalse(os.path.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual([], os.listdir("/etc/init.d"))
        self.assertEqual([], run_level_links())
        self.assertEqual([], [r for r in self.central.records("demo") if r["kind"] == "computer"])


class StartAlerts(WizardCase):
    def test_connection_node_alert_is_shown_focused_and_closed_by_keys(self):
        """An installer whose URL names no host shows the connection-node
        alert at start-up: shown and focused by the window manager; Return
        (OK) and Escape each close it, which ends the program."""
        hostless = os.path.join(self.work, "hostless-setup")
        subprocess.run([sys.executable, os.path.join(SOURCE, "server", "stamp.py"),
                        self.installer, hostless, "--url", "http:///", "--owner", "1"],
                       check=True)
        for key in ("Return", "Escape"):
            with self.subTest(key=key):
                try:
                    proc, w = self.launch(hostless, title=wd.ALERT_TITLE)
                    w.shot("%s-%s" % (self._testMethodName, key), whole_screen=True)
                    self.assertTrue(wd.Wizard(self.display, title=wd.TITLE).window_gone(),
                                    "the wizard window shows beside the alert")
                    w.keys(key)
                    self.assertEqual(0, self.finish_run(proc, timeout=30), self.printed)
                finally:
                    self.stop_launched()


class NonDebian(WizardCase):
    """Run in a sandbox without /etc/debian_version (sandbox.sh --no-debian)."""

    @classmethod
    def setUpClass(cls):
        if os.path.exists("/etc/debian_version"):
            raise unittest.SkipTest("needs a sandbox without /etc/debian_version (--no-debian)")
        super().setUpClass()

    def test_registration_uses_chkconfig(self):
        self.assertFalse(os.path.exists("/etc/debian_version"), "run with sandbox.sh --no-debian")
        stub = os.path.join(self.work, "bin")
        os.mkdir(stub)
        calls = os.path.join(self.work, "chkconfig-calls")
        with open(os.path.join(stub, "chkconfig"), "w") as f:
            f.write("#!/bin/sh\necho \"$*\" >> '%s'\n" % calls)
        os.chmod(os.path.join(stub, "chkconfig"), 0o755)
        # The installer runs programs from the system folders only (its PATH
        # is fixed): the stand-in is laid over /usr/sbin in this sandbox.
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s:/usr/sbin" % stub, "/usr/sbin"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/usr/sbin"], check=True)
        self.install_existing()
        self.assert_installed("demo")
        with open(calls) as f:
            self.assertEqual("--add KVOScript\n", f.read())
        self.assertEqual([], run_level_links())
        self.assertNotIn("update-rc.d", "\n".join(self.log_lines()))


if __name__ == "__main__":
    unittest.main()
