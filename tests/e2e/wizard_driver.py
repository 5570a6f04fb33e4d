"""Drives the installer's wizard from the keyboard with xdotool.

Used by the end-to-end tests and by `make demo`. Everything here talks to one
X display (DISPLAY of the environment given): an Xvfb that the caller
started, or the user's own desktop. Keys go through the XTEST extension to
the focused window, exactly as typed keys do; nothing inside the installer
is touched.

Motif keyboard traversal: Tab moves between tab groups (a text box, a radio
box, a check box, each text field, the button row), the arrow keys move
inside a group, the space bar presses the focused button or toggle.
A page is known to have changed when the screen stops looking like the page
before; every move waits for that (up to a time-out), so a request that
blocks the window is simply waited for.
"""

import hashlib
import os
import random
import shutil
import subprocess
import time

TITLE = "DIRoverizo Setup"


class DriverError(AssertionError):
    pass


def start_xvfb(size="1024x768x24", timeout=10.0, tries=20):
    """Starts Xvfb on a free display; returns (process, display).

    The tests run inside the sandbox's own PID namespace, where the process
    ids in other X servers' lock files (/tmp/.X<n>-lock, shared with the
    machine) name no process: Xvfb would take such a lock for stale and
    share the display with a live server outside (the Xvfb of a widget test
    running at the same time). So the display is chosen here, from a range
    that the servers which pick the lowest free number do not reach, among
    numbers that have neither a lock file nor a socket, and Xvfb is told to
    use it."""
    if not shutil.which("Xvfb"):
        raise DriverError("Xvfb is not installed")
    rng = random.Random()
    for _ in range(tries):
        n = rng.randrange(300, 1000)
        if (os.path.exists("/tmp/.X%d-lock" % n)
                or os.path.exists("/tmp/.X11-unix/X%d" % n)):
            continue
        r, w = os.pipe()
        # -noreset: the server must not reset (refusing connections for a
        # moment) each time the installer, its last client, ends.
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-displayfd", str(w), "-screen", "0", size,
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
            if number.endswith(b"\n"):
                break
        os.close(r)
        if number.strip():
            return proc, ":" + number.decode().strip()
        stop_process(proc)   # display taken after all: try another
    raise DriverError("Xvfb did not report its display")


def stop_process(proc, timeout=5.0):
    """SIGTERM, then SIGKILL after `timeout`; waits for the end."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Wizard:
    def __init__(self, display, shots=None, shot_prefix="page", step_timeout=30.0):
        self.env = dict(os.environ, DISPLAY=display)
        self.shots = shots
        self.shot_prefix = shot_prefix
        self.step_timeout = step_timeout
        self.window = None
        self.count = 0
        self._last = None

    # --- X helpers ---------------------------------------------------------

    def _run(self, *args, check=True):
        p = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        if check and p.returncode != 0:
            raise DriverError("%s failed: %s" % (" ".join(args), p.stderr.strip()))
        return p.stdout

    def screen_hash(self):
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        # The header holds nothing that changes; the pixels do.
        return hashlib.sha1(data).hexdigest()

    def wait_window(self, timeout=30.0, process=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self._run("xdotool", "search", "--name", "^%s$" % TITLE, check=False).split()
            if out:
                self.window = out[0]
                self._run("xdotool", "windowfocus", "--sync", self.window, check=False)
                self.settle()
                return self.window
            if process is not None and process.poll() is not None:
                raise DriverError("the installer ended (status %s) before its window showed"
                                  % process.returncode)
            time.sleep(0.05)
        raise DriverError("no window named %r within %.0f s" % (TITLE, timeout))

    def window_gone(self):
        out = self._run("xdotool", "search", "--name", "^%s$" % TITLE, check=False).split()
        return not out

    def settle(self, quiet=0.3):
        """Waits until the screen has not changed for `quiet` seconds."""
        last = self.screen_hash()
        since = time.monotonic()
        deadline = since + self.step_timeout
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.screen_hash()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        self._last = last
        return last

    def wait_change(self, before):
        """Waits for the screen to differ from `before`, then to settle."""
        deadline = time.monotonic() + self.step_timeout
        while time.monotonic() < deadline:
            if self.screen_hash() != before:
                return self.settle()
            time.sleep(0.05)
        raise DriverError("the screen did not change within %.0f s" % self.step_timeout)

    # --- input -------------------------------------------------------------

    def keys(self, *names):
        for name in names:
            self._run("xdotool", "key", "--clearmodifiers", name)
            time.sleep(0.08)

    def type(self, text):
        self._run("xdotool", "type", "--delay", "30", "--clearmodifiers", text)
        time.sleep(0.1)

    def visible_windows(self):
        out = self._run("xdotool", "search", "--onlyvisible", "--name", ".", check=False)
        return len(out.split())

    def press(self, *names):
        """Keys that move to another page: waits for the page to change. A
        message box showing up instead (a refused page) is an error."""
        windows = self.visible_windows()
        before = self.screen_hash()
        self.keys(*names)
        after = self.wait_change(before)
        if self.visible_windows() > windows:
            path = self.shot("%s-refused" % self.shot_prefix, whole_screen=True)
            raise DriverError("the page refused to move on: a message box is shown%s"
                              % (" (screenshot %s)" % path if path else ""))
        return after

    def shot(self, name=None, whole_screen=False):
        """Screenshot of the installer's window (the whole screen when the
        window is unknown or whole_screen is set, e.g. to show a message box)
        into the shots folder; returns the path."""
        if not self.shots:
            return None
        os.makedirs(self.shots, exist_ok=True)
        self.count += 1
        name = name or "%s-%02d" % (self.shot_prefix, self.count)
        path = os.path.join(self.shots, name + ".png")
        target = ["-window", self.window if self.window and not whole_screen else "root"]
        subprocess.run(["import", "-silent"] + target + [path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path


# --- the pages, as a user goes through them with the keyboard ---------------
# Each function starts on the page it is named after and ends on the next
# page. After a move from another page no widget has the focus yet, so the
# first Tab goes to the page's first tab group (on the first page shown the
# focus is already there, and with one group Tab stays in it).

def welcome(w):
    w.press("Tab", "space")                           # Next


def license_accept(w):
    w.keys("Tab", "Tab", "space")                     # text, "I accept"
    w.keys("Tab", "Right")                            # button row: Back, Next
    w.press("space")


def login(w, user, password):
    w.keys("Tab", "Tab")                              # New Account, Username
    w.type(user)
    w.keys("Tab")                                     # Password
    w.type(password)
    w.keys("Tab", "Right")                            # Back, Next
    w.press("space")


def new_account_button(w):
    w.press("Tab", "space")                           # New Account


def personal_data(w, name, surname, company, mail, telephone):
    for value in (name, surname, company, mail, telephone):
        w.keys("Tab")
        w.type(value)
    w.keys("Tab")                                     # Country (left as it is)
    w.keys("Tab", "Right")                            # Back, Next
    w.press("space")


def credentials(w, user, password):
    for value in (user, password, password):
        w.keys("Tab")
        w.type(value)
    w.keys("Tab", "Right")
    w.press("space")


def settings(w, computer_name=None, password=None):
    """Keeps the offered computer name unless one is given. The check box
    "Use my user account password by default" starts checked, which makes
    the password fields read-only (they still take the focus); with a
    password the box is cleared and the password typed twice."""
    w.keys("Tab")                                     # Name
    if computer_name is not None:
        w.keys("ctrl+a", "ctrl+k")
        w.type(computer_name)
    w.keys("Tab")                                     # check box
    if password is not None:
        w.keys("space")
    w.keys("Tab")                                     # Password
    if password is not None:
        w.type(password)
    w.keys("Tab")                                     # Confirm password
    if password is not None:
        w.type(password)
    w.keys("Tab", "Right")                            # Back, Next
    w.press("space")


def finish(w):
    """Presses Finish. The window then shows the deployment's steps and its
    outcome, and stays until OK is pressed (see outcome)."""
    w.keys("Tab")
    w.press("space")


def outcome(w, shot=None, timeout=180.0):
    """On the outcome page after Finish: waits for the deployment to end and
    presses OK. OK is greyed (and takes no key) while the deployment runs and
    takes the focus when it ends, so the space bar is pressed each time the
    screen has been still for a second, until the window is gone. `shot`,
    when given, photographs the page before each press (the last one shows
    the outcome)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w.settle(quiet=1.0)
        if shot:
            shot()
        w.keys("space")
        gone = time.monotonic() + 2.0
        while time.monotonic() < gone:
            if w.window_gone():
                return
            time.sleep(0.05)
    raise DriverError("the outcome page did not end within %.0f s" % timeout)


def previous_version(w, remove=True):
    w.keys("Tab")                                     # Next, Cancel
    if remove:
        w.press("space")
    else:
        w.keys("Right", "space")


def existing_account_road(w, user, password, shot=None):
    shot = shot or (lambda name: None)
    shot("welcome")
    welcome(w)
    shot("license")
    license_accept(w)
    shot("register")
    login(w, user, password)
    shot("settings")
    settings(w)
    shot("finish")
    finish(w)
    outcome(w, lambda: shot("outcome"))


def new_account_road(w, account, shot=None):
    shot = shot or (lambda name: None)
    shot("welcome")
    welcome(w)
    shot("license")
    license_accept(w)
    shot("register")
    new_account_button(w)
    shot("new-account")
    personal_data(w, account["name"], account["surname"], account["company"], account["mail"],
                  account["telephone"])
    shot("new-user")
    credentials(w, account["login"], account["password"])
    shot("settings")
    settings(w)
    shot("finish")
    finish(w)
    outcome(w, lambda: shot("outcome"))
