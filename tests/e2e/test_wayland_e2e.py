#!/usr/bin/python3
"""End-to-end runs of the installer on Wayland desktops: a compositor from
Debian (weston, GNOME's mutter or sway) runs headless for a desktop user,
with XWayland; that user starts the installer, which relaunches itself as
root through the real pkexec, asking polkit over a system D-Bus; the wizard
shows on XWayland, a whole road completes, and the start-up alerts show
(the root copy's connection-node alert, the refusal window of a user who is
no administrator). Where polkit says no, no root copy runs, and the display
grant that the user's copy made for it is gone again.

Run inside the sandbox, with its own /tmp (the X servers' sockets and lock
files) and its own network (their abstract sockets, the server's port); CTest
does so:
  scripts/sandbox.sh --private-tmp --own-network -- \\
      python3 test_wayland_e2e.py -v weston|mutter|sway
Environment: as test_wizard_e2e.py (DV_INSTALLER, DV_SERVICE_PACKAGE,
DV_SOURCE_DIR, DV_E2E_SHOTS), and DV_WAYLAND_DPI: when set, "Xft.dpi" of the
XWayland display's resources (what a desktop's scaling writes) is set to it
before the installer starts.

What the sandbox gets, on top of scripts/sandbox.sh (all private to it, the
machine's own files untouched): a desktop user "dvdesk" (uid 4321, a member
of "sudo") in bind-mounted copies of /etc/passwd and /etc/group, a fresh
/home and /run/user/4321, a system D-Bus on /run/dbus, polkitd, and in a
fresh /etc/polkit-1/rules.d one rule (RULE): the rule that docs/STARTUP.md
documents for password-less installations, for the installer that a file
names (ALLOWED): dvdesk may run that installer as root with the relaunch's
own options, and nothing else, without a password. Nothing else in the
sandbox can ask for a password (no agent, no terminal), so where the rule
does not apply pkexec refuses.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_wizard_e2e as e2e  # noqa: E402
from cmdline_watch import CmdlineWatch  # noqa: E402
import wizard_driver as wd  # noqa: E402

USER = "dvdesk"
UID = GID = 4321
HOME = "/home/" + USER
RUNTIME = "/run/user/%d" % UID
POLKITD = "/usr/lib/polkit-1/polkitd"
RULES = "/etc/polkit-1/rules.d"
KEEP_VISIBLE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "keep_visible.sh")

# The headless screen: 1280x800 at 96 dpi; at a higher DV_WAYLAND_DPI high
# enough for the grown window with its frame (the wizard is 860 pixels high
# at 192 dpi).
SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800 if int(os.environ.get("DV_WAYLAND_DPI") or 96) <= 96 else 1024

# How each compositor runs headless with XWayland, and how the display it
# serves is found in its output (sway: the first X socket in the sandbox's
# own /tmp).
COMPOSITORS = {
    "weston": {
        "program": "weston",
        "command": ["weston", "--backend=headless-backend.so", "--xwayland", "--idle-time=0",
                    "--width=%d" % SCREEN_WIDTH, "--height=%d" % SCREEN_HEIGHT,
                    "--socket=wayland-dv"],
        "env": {},
        "display": r"xserver listening on display (:\d+)",
    },
    "mutter": {
        "program": "mutter",
        # mutter wants a session bus; its XWayland admits by a key in
        # $XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*, which it names in XAUTHORITY.
        "command": ["dbus-run-session", "--", "mutter", "--wayland", "--headless",
                    "--virtual-monitor", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT),
                    "--wayland-display=wayland-dv"],
        "env": {},
        "display": r"Using public X11 display (:\d+)",
    },
    "sway": {
        "program": "sway",
        "command": ["sway", "--config", "@CONFIG@"],
        "env": {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                "WLR_RENDERER": "pixman"},
        "display": None,
    },
}


def user_env(extra=None):
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": HOME, "USER": USER, "LOGNAME": USER,
           "XDG_RUNTIME_DIR": RUNTIME, "LANG": "C.UTF-8"}
    # A sanitizer build's options (its leak suppressions) reach the user's
    # copy as they reach the X11 roads' installer.
    # The suppressions file is copied where the user can read it.
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name not in os.environ:
            continue
        words = []
        for word in os.environ[name].split(":"):
            key, _, path = word.partition("=")
            if key == "suppressions" and os.path.exists(path):
                copy = os.path.join("/run/dv-desktop", name + ".supp")
                shutil.copyfile(path, copy)
                os.chmod(copy, 0o644)
                word = "suppressions=" + copy
            words.append(word)
        env[name] = ":".join(words)
    env.update(extra or {})
    return env


def as_user():
    return {"user": UID, "group": GID, "extra_groups": []}


def fresh_tmpfs(name, path):
    """A fresh tmpfs over `path`; a checkout or build tree below it (kept
    by scripts/sandbox.sh) is bound back at its own path."""
    subprocess.run([KEEP_VISIBLE, "--", "mount", "-t", "tmpfs", "-o", "mode=0755", name, path],
                   check=True)


def bind_copy(path, text):
    """Lays a private copy holding `text` over the file `path`."""
    copy = os.path.join("/run/dv-desktop", path.strip("/").replace("/", "_"))
    with open(copy, "w") as f:
        f.write(text)
    os.chmod(copy, 0o644)
    subprocess.run(["mount", "--bind", copy, path], check=True)


def add_desktop_user():
    os.makedirs("/run/dv-desktop", exist_ok=True)
    with open("/etc/passwd") as f:
        passwd = [line for line in f.read().splitlines() if not line.startswith(USER + ":")]
    passwd.append("%s:x:%d:%d:Desktop test user:%s:/bin/bash" % (USER, UID, GID, HOME))
    bind_copy("/etc/passwd", "\n".join(passwd) + "\n")
    groups = []
    with open("/etc/group") as f:
        for line in f.read().splitlines():
            fields = line.split(":")
            if fields[0] == "sudo":
                members = [m for m in fields[3].split(",") if m] + [USER]
                line = ":".join(fields[:3] + [",".join(members)])
            if fields[0] != USER:
                groups.append(line)
    groups.append("%s:x:%d:" % (USER, GID))
    bind_copy("/etc/group", "\n".join(groups) + "\n")
    fresh_tmpfs("dv-home", "/home")
    for folder in (HOME, RUNTIME):
        os.makedirs(folder, mode=0o700)
        os.chown(folder, UID, GID)
        os.chmod(folder, 0o700)


def wait_for(what, check, timeout=30.0, proc=None, output=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.1)
    tail = ""
    if output and os.path.exists(output):
        with open(output, errors="replace") as f:
            tail = f.read()[-3000:]
    raise AssertionError("%s: not within %.0f s%s" % (what, timeout,
                                                        "; output:\n" + tail if tail else ""))


class SystemBus:
    """A system D-Bus on /run/dbus (the sandbox's /run) and polkitd on it,
    with the rules that `rule` holds."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs("/run/dbus", exist_ok=True)
        self.bus = subprocess.Popen(["dbus-daemon", "--system", "--nofork", "--nopidfile"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the system bus", lambda: os.path.exists("/run/dbus/system_bus_socket"),
                 proc=self.bus)
        fresh_tmpfs("dv-rules", RULES)
        self.polkitd = None

    def start_polkit(self, rule):
        with open(os.path.join(RULES, "50-dv-installer.rules"), "w") as f:
            f.write(rule)
        self.polkit_log = os.path.join(self.folder, "polkitd.log")
        log = open(self.polkit_log, "wb")
        self.polkitd = subprocess.Popen([POLKITD, "--no-debug"], stdout=log,
                                        stderr=subprocess.STDOUT)
        log.close()

        def owned():
            p = subprocess.run(["dbus-send", "--system", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.PolicyKit1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            return "boolean true" in p.stdout
        wait_for("polkitd on the system bus", owned, proc=self.polkitd, output=self.polkit_log)

    def stop_polkit(self):
        if self.polkitd:
            wd.stop_process(self.polkitd)
            self.polkitd = None

    def stop(self):
        self.stop_polkit()
        wd.stop_process(self.bus)


ALLOWED = "/run/dv-desktop/allowed-installer"

# The polkit rule that docs/STARTUP.md documents for password-less
# installations ("A polkit rule for password-less installations"), taken from
# docs/STARTUP.md as it stands, with one change: the fixed path of the
# installer is read from ALLOWED, so that polkitd runs for the whole class
# while each test names its installer there (or none) and is never restarted
# between tests. The rule names the group "sudo", of which dvdesk is a member.
DOCUMENTED_RULE_PATH = '"/opt/diroverizo/diroverizo-setup"'


def documented_rule():
    with open(os.path.join(e2e.SOURCE, "docs", "STARTUP.md")) as f:
        document = f.read()
    m = re.search(r"```js\n(// /etc/polkit-1/rules\.d/50-diroverizo-setup\.rules\n.*?)```",
                  document, re.S)
    if not m:
        raise AssertionError("docs/STARTUP.md documents no polkit rule for the installer")
    rule = m.group(1)
    if rule.count(DOCUMENTED_RULE_PATH) != 1:
        raise AssertionError("the documented rule names the installer's path not once: %r" % rule)
    return rule.replace(DOCUMENTED_RULE_PATH,
                        'polkit.spawn(["/bin/cat", "%s"]).trim()' % ALLOWED)


RULE = documented_rule()


def allow_installer(path):
    """Lets the rule admit `path` (None: no installer at all)."""
    with open(ALLOWED, "w") as f:
        f.write(path or "")
    os.chmod(ALLOWED, 0o644)


class Compositor:
    """The compositor, run by the desktop user in a session of its own."""

    def __init__(self, name, folder):
        setup = COMPOSITORS[name]
        self.name = name
        self.output = os.path.join(folder, "%s.log" % name)
        command = list(setup["command"])
        if "@CONFIG@" in command:
            config = os.path.join(folder, "sway.config")
            with open(config, "w") as f:
                f.write("xwayland force\n")
            os.chmod(config, 0o644)
            command[command.index("@CONFIG@")] = config
        out = open(self.output, "wb")
        self.proc = subprocess.Popen(command, env=user_env(setup["env"]), cwd=HOME, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     **as_user())
        out.close()
        if setup["display"]:
            self.display = wait_for("%s's XWayland display" % name,
                                    lambda: self._from_output(setup["display"]), proc=self.proc,
                                    output=self.output)
        else:
            self.display = wait_for("%s's XWayland display" % name, self._first_socket,
                                    proc=self.proc, output=self.output)
        self.xauthority = None
        if name == "mutter":
            self.xauthority = wait_for("mutter's XWayland key", lambda: (glob.glob(
                os.path.join(RUNTIME, ".mutter-Xwaylandauth.*")) or [None])[0],
                proc=self.proc, output=self.output)
        wait_for("the desktop user reaching %s" % self.display,
                 lambda: self.run_x(["xdpyinfo"]).returncode == 0, proc=self.proc,
                 output=self.output)
        # sway runs XWayland with -terminate: it ends when its last X client
        # has gone, and is started again on demand. A desktop always has some
        # X client; here one stays connected for the whole class, so that
        # the tests never meet a server that is just ending.
        self.keeper = subprocess.Popen(["xev", "-root", "-event", "property"],
                                       env=user_env(self.session_env()),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       **as_user())

    def _from_output(self, pattern):
        with open(self.output, errors="replace") as f:
            m = re.search(pattern, f.read())
        return m.group(1) if m else None

    @staticmethod
    def _first_socket():
        sockets = sorted(glob.glob("/tmp/.X11-unix/X*"), key=lambda p: int(p.rsplit("X", 1)[1]))
        return ":" + sockets[0].rsplit("X", 1)[1] if sockets else None

    def session_env(self):
        env = {"DISPLAY": self.display}
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    def run_x(self, args, **kw):
        """An X program run by the desktop user on the XWayland display."""
        return subprocess.run(args, env=user_env(self.session_env()), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=wd.X_TIMEOUT,
                              **as_user(), **kw)

    def access_list(self):
        return self.run_x(["xhost"]).stdout.splitlines()[1:]

    def stop(self):
        wd.stop_process(self.keeper)
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()


class WaylandDesktop(unittest.TestCase):
    """One compositor (COMPOSITOR, from the command line) for the class."""

    COMPOSITOR = None

    @classmethod
    def setUpClass(cls):
        if not e2e.in_sandbox():
            raise unittest.SkipTest("not inside scripts/sandbox.sh")
        if not os.path.ismount("/tmp"):
            raise unittest.SkipTest("needs the sandbox's own /tmp (--private-tmp)")
        for path in (e2e.INSTALLER, e2e.PACKAGE, POLKITD, "/usr/bin/pkexec"):
            if not os.path.exists(path):
                raise unittest.SkipTest("missing %s" % path)
        if not shutil.which(COMPOSITORS[cls.COMPOSITOR]["program"]):
            raise unittest.SkipTest("%s is not installed" % cls.COMPOSITOR)
        cls.folder = tempfile.mkdtemp(prefix="dv-wayland-")
        os.chmod(cls.folder, 0o755)
        add_desktop_user()
        cls.bus = SystemBus(cls.folder)
        try:
            allow_installer(None)
            cls.bus.start_polkit(RULE)
            cls.compositor = Compositor(cls.COMPOSITOR, cls.folder)
        except Exception:
            cls.bus.stop()
            raise
        dpi = os.environ.get("DV_WAYLAND_DPI")
        if dpi:
            cls.compositor.run_x(["xrdb", "-merge"], input="Xft.dpi: %s\n" % dpi)
            query = cls.compositor.run_x(["xrdb", "-query"]).stdout
            if not re.search(r"^Xft\.dpi:\s*%s$" % re.escape(dpi), query, re.M):
                cls.tearDownClass()
                raise AssertionError("Xft.dpi not set on the display: %r" % query)

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()
        cls.bus.stop()
        shutil.rmtree(cls.folder, True)

    def setUp(self):
        e2e.empty_sandbox()
        self.stop_root_copies()
        self.addCleanup(self.stop_root_copies)
        self.work = tempfile.mkdtemp(prefix="run-", dir=self.folder)
        os.chmod(self.work, 0o755)
        self.central = e2e.Central(self.work)
        self.addCleanup(self.central.stop)
        self.owner, self.user = self.central.add_user("demo", "demo1234", "demo@example.com")
        self.installer = self.central.stamped_installer(self.work, self.owner)
        self.shots = os.environ.get("DV_E2E_SHOTS") or os.path.join(self.work, "shots")
        self.before = self.compositor.access_list()

    # Borrowed from the X11 roads: what an installation leaves.
    assert_installed = e2e.WizardCase.assert_installed
    log_lines = e2e.WizardCase.log_lines

    def start_as_user(self, installer):
        """The desktop user starts the installer as from a file manager: it
        relaunches itself through pkexec and ends with status 1."""
        output = self.user_output = os.path.join(self.work, "user-copy.txt")
        with open(output, "wb") as out:
            proc = subprocess.Popen([installer], cwd=self.work, stdout=out,
                                    stderr=subprocess.STDOUT,
                                    env=user_env(dict(self.compositor.session_env(),
                                                      WAYLAND_DISPLAY="wayland-dv")),
                                    **as_user())
        self.addCleanup(wd.stop_process, proc)
        status = proc.wait(30)
        with open(output, errors="replace") as f:
            self.assertEqual(1, status, f.read())

    def wizard(self, title=wd.TITLE):
        w = wd.Wizard(self.compositor.display, shots=self.shots, xwayland=True, title=title,
                      env=self.compositor.session_env(), user=(UID, GID),
                      shot_prefix="%s-%s" % (self.COMPOSITOR, self._testMethodName))
        try:
            w.wait_window(timeout=60)
        except wd.DriverError as e:
            with open(self.bus.polkit_log, errors="replace") as f, \
                    open(self.user_output, errors="replace") as out:
                raise AssertionError(
                    "%s; root copies: %s; the log: %r; polkitd: %r; the user's copy: %r; "
                    "windows: %s" % (e, self.root_copies(), self.log_lines()[-20:], f.read(),
                                     out.read(), self.compositor.run_x(
                                         ["xwininfo", "-root", "-tree"]).stdout[-1500:]))
        return w

    def assert_grant_gone(self):
        """The access list ends as it was before the installer started."""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and self.compositor.access_list() != self.before:
            time.sleep(0.1)
        self.assertEqual(self.before, self.compositor.access_list())

    def root_copies(self):
        """Root processes of the installer (the relaunched copy)."""
        found = []
        for status in glob.glob("/proc/[0-9]*/status"):
            try:
                with open(status) as f:
                    text = f.read()
                with open(status[:-6] + "cmdline", "rb") as f:
                    words = f.read().split(b"\0")
            except OSError:
                continue
            uid = re.search(r"^Uid:\s+(\d+)", text, re.M)
            if uid and uid.group(1) == "0" and b"--relaunched" in words:
                found.append(int(status.split("/")[2]))
        return found

    def stop_root_copies(self):
        """A failed test's root copy would hold the one-installer lock."""
        for pid in self.root_copies():
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    # The tests run in the order of their names.

    def test_1_refused_without_the_rule(self):
        """The rule names no installer and there is no agent: pkexec
        refuses, no root copy runs, and the grant the user's copy made for
        it is taken away."""
        allow_installer(None)
        self.start_as_user(self.installer)
        self.assert_grant_gone()
        self.assertEqual([], self.root_copies())
        self.assertEqual([], self.log_lines(), "a root copy wrote the install log")

    def test_2_refusal_window_for_others(self):
        """A desktop user who is no administrator (USER names nobody in the
        administrators' groups) gets the refusal window from the copy they
        started, on XWayland; nothing is relaunched or granted."""
        allow_installer(self.installer)
        output = os.path.join(self.work, "visitor.txt")
        with open(output, "wb") as out:
            proc = subprocess.Popen([self.installer], cwd=self.work, stdout=out,
                                    stderr=subprocess.STDOUT,
                                    env=user_env(dict(self.compositor.session_env(),
                                                      USER="visitor")), **as_user())
        self.addCleanup(wd.stop_process, proc)
        w = wd.Wizard(self.compositor.display, shots=self.shots, xwayland=True,
                      title=wd.ALERT_TITLE, env=self.compositor.session_env(), user=(UID, GID))
        w.wait_window(timeout=30, process=proc)
        self.assertEqual([], self.root_copies())
        self.assertEqual(self.before, self.compositor.access_list())
        w.keys("Return")
        self.assertEqual(0, proc.wait(20))

    def allowed_hostless_installer(self):
        """A copy of the installer stamped without a host (its root copy
        stops at the connection-node alert), which the rule admits."""
        hostless = os.path.join(self.work, "hostless-setup")
        subprocess.run([sys.executable, os.path.join(e2e.SOURCE, "server", "stamp.py"),
                        self.installer, hostless, "--url", "http:///", "--owner", "1"],
                       check=True)
        os.chmod(hostless, 0o755)
        allow_installer(hostless)
        return hostless

    def test_2_start_alert_of_the_root_copy(self):
        """An installer stamped without a host: the root copy shows the
        connection-node alert on XWayland; Return closes it."""
        hostless = self.allowed_hostless_installer()
        self.start_as_user(hostless)
        w = self.wizard(title=wd.ALERT_TITLE)
        self.assertTrue(self.root_copies())
        w.shot("alert")
        w.keys("Return")
        wait_for("the alert closing", w.window_gone, timeout=20)
        wait_for("the root copy ending", lambda: not self.root_copies(), timeout=20)
        self.assert_grant_gone()

    def test_3_whole_road(self):
        """Welcome, License, login, Settings, Finish and the deployment,
        driven on XWayland; the root copy can reach the display while it
        runs, and the access list is as before once it has ended."""
        allow_installer(self.installer)
        self.start_as_user(self.installer)
        w = self.wizard()
        self.assertEqual(1, len(self.root_copies()))
        if self.compositor.xauthority is None:
            # The user is admitted by name alone: the relaunch added root,
            # for this run.
            self.assertIn("SI:localuser:root", self.compositor.access_list())
        else:
            # Admitted by the key, which the relaunch handed to root: no grant.
            self.assertEqual(self.before, self.compositor.access_list())
        n = [0]

        def shot(name):
            n[0] += 1
            w.shot("%s-%02d-%s" % (w.shot_prefix, n[0], name), whole_screen=True)
        wd.existing_account_road(w, "demo", "demo1234", shot)
        wait_for("the root copy ending", lambda: not self.root_copies(), timeout=30)
        self.assertIn("Outcome shown: DIRoverizo has been installed and started.",
                      self.log_lines())
        self.assert_installed("demo")
        self.assert_grant_gone()

    def pkexec_as_user(self, *words):
        """pkexec run by dvdesk with `words`, as from a script: no terminal,
        no agent, so only the rule can admit it; (status, output)."""
        p = subprocess.run(["/usr/bin/pkexec"] + list(words), cwd=self.work,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=30,
                           env=user_env(self.compositor.session_env()), **as_user())
        return p.returncode, p.stdout

    def test_4_the_rule_admits_the_relaunch_alone(self):
        """Under the documented rule dvdesk runs the installer's relaunch as
        root without a password, and nothing else: not env or a shell before
        the installer's words, not another program, not the installer with
        other arguments or another copy of it. Words that the rule lets
        through but the installer does not carry are refused by the root
        copy before it does anything."""
        allow_installer(self.installer)
        mark = os.path.join(self.work, "borrowed")
        shell = "id > %s" % mark
        other_copy = os.path.join(self.work, "copy-setup")
        shutil.copy2(self.installer, other_copy)
        display = self.compositor.display
        refused = [
            ["/usr/bin/env", "/bin/sh", "-c", shell, self.installer, "--relaunched",
             "--private-input"],
            ["/usr/bin/env", "/bin/sh", "-c", shell, self.installer, "--relaunched"],
            ["/bin/sh", "-c", shell, self.installer, "--relaunched", "--private-input"],
            ["/bin/sh", "-c", shell],
            ["/usr/bin/id"],
            [other_copy, "--relaunched", "--private-input"],
            [self.installer],
            [self.installer, "--unattended", "--uninstall"],
            [self.installer, "--relaunched", "--private-input", "--unattended", "--uninstall"],
            [self.installer, "--relaunched", "--private-input", "--display", display, "--help"],
            [self.installer, "--relaunched", "--private-input", "--display", display,
             "--proxy", "http://u:p@h:1"],
            [self.installer, "--private-input", "--relaunched"],
            [self.installer, "--relaunched", "--private-input", "--display", ":0 --unattended"],
            [self.installer, "--relaunched", "--private-input", "--language", "de --unattended"],
            [self.installer, "--relaunched", "--private-input", "--language", "../../x"],
        ]
        for words in refused:
            with self.subTest(words=words):
                status, output = self.pkexec_as_user(*words)
                self.assertEqual(127, status, output)
                self.assertFalse(os.path.exists(mark))
                self.assertEqual([], self.root_copies())
        # The rule admits these (their words, joined by spaces as pkexec
        # does, fit), the root copy refuses them (an X key file that is not
        # dvdesk's; a path through ".."; a display word that holds a space
        # and so looks like two words to the rule), with the status of bad
        # options, before it reads or changes anything.
        for words in (["--display", display, "--xauthority", "/etc/shadow"],
                      ["--xauthority", "/tmp/../etc/shadow"],
                      ["--display", display + " --xauthority", "/etc/shadow"]):
            with self.subTest(words=words):
                status, output = self.pkexec_as_user(self.installer, "--relaunched",
                                                     "--private-input", *words)
                self.assertEqual(2, status, output)
                self.assertIn("the relaunch's command line is refused", output)
                self.assertEqual([], self.log_lines())
        self.assertFalse(os.path.exists(mark))
        # The intended command runs: the relaunch itself, as root, naming
        # the installer and nothing else.
        self.start_as_user(self.installer)
        self.wizard()
        copies = self.root_copies()
        self.assertEqual(1, len(copies))
        with open("/proc/%d/cmdline" % copies[0], "rb") as f:
            words = f.read().decode().split("\0")[:-1]
        self.assertEqual([self.installer, "--relaunched", "--private-input", "--language", "en",
                          "--display", display], words[:7])
        self.assertTrue(all(w in ("--xauthority", self.compositor.xauthority) for w in words[7:]),
                        words)

    def test_5_the_proxy_reaches_the_root_copy_privately(self):
        """The desktop user's proxy, credentials and all, reaches the root
        copy on its private input: no process's command line holds the
        proxy's password at any time of the relaunch through pkexec, and the
        root copy uses the proxy the user's copy chose."""
        hostless = self.allowed_hostless_installer()
        password = "Prx7secret"
        proxy = {"https_proxy": "http://alice:%s@127.0.0.1:9" % password}
        output = self.user_output = os.path.join(self.work, "user-copy.txt")
        with CmdlineWatch([password, "alice:"]) as watch:
            with open(output, "wb") as out:
                proc = subprocess.Popen([hostless], cwd=self.work, stdout=out,
                                        stderr=subprocess.STDOUT,
                                        env=user_env(dict(self.compositor.session_env(),
                                                          WAYLAND_DISPLAY="wayland-dv", **proxy)),
                                        **as_user())
            self.addCleanup(wd.stop_process, proc)
            with open(output, errors="replace") as f:
                self.assertEqual(1, proc.wait(30), f.read())
            # (A root copy that does not show is reported after the leaks.)
            try:
                w = self.wizard(title=wd.ALERT_TITLE)
                shown = None
            except AssertionError as e:
                shown = e
            if shown is None:
                w.keys("Return")
                wait_for("the alert closing", w.window_gone, timeout=20)
                wait_for("the root copy ending", lambda: not self.root_copies(), timeout=20)
        self.assertEqual([], watch.leaks)
        if shown is not None:
            raise shown
        # It watched while pkexec and then the root copy ran.
        self.assertTrue(watch.seen(b"/usr/bin/pkexec\0" + hostless.encode()),
                        sorted(watch.commands)[:40])
        self.assertTrue(watch.seen(hostless.encode() + b"\0--relaunched\0--private-input"))
        log = "\n".join(self.log_lines())
        self.assertIn("Proxy: https 127.0.0.1:9, http direct (from the relaunch)", log)
        self.assertNotIn(password, log)
        self.assert_grant_gone()


if __name__ == "__main__":
    names = [a for a in sys.argv[1:] if a in COMPOSITORS]
    if len(names) != 1:
        raise SystemExit("usage: test_wayland_e2e.py [-v] weston|mutter|sway")
    WaylandDesktop.COMPOSITOR = names[0]
    sys.argv = [a for a in sys.argv if a not in COMPOSITORS]
    unittest.main()
