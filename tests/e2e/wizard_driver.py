"""Drives the installer's wizard from the keyboard with xdotool.

Used by the end-to-end tests and by `make demo`. Everything here talks to one
X display (DISPLAY of the environment given): an Xvfb that the caller
started, or the user's own desktop. Keys go through the XTEST extension to
the focused window, exactly as typed keys do; nothing inside the installer
is touched.

Motif keyboard traversal: Tab moves between tab groups (a text box, a radio
box, a check box, each text field, the button row), Shift+Tab back, the
arrow keys move inside a group, the space bar presses the focused button or
toggle. Each page opens with the focus on its first field (on Next where it
has none); Return presses Next (the focused push button, when one has the
focus) and Escape Cancel.
A page is known to have changed when the screen stops looking like the page
before; every move waits for that (up to a time-out), so a request that
blocks the window is simply waited for.

The tests run a real window manager on their Xvfb (WindowManager: openbox,
or xfwm4 of another family): keys then reach the installer only through the
focus that the window manager gave it, and the Wizard checks what the window
manager shows (viewable, WM_STATE Normal, the active window, the stacking
order of an alert above the wizard).
"""

import hashlib
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

TITLE = "DIRoverizo Setup"
# The longest an X program of the driver may take: one that hangs (an X
# server that stopped answering) fails the step instead of the whole run.
X_TIMEOUT = 60
ALERT_TITLE = "DIRoverizo Alert"    # the alerts shown at start-up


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


# --- window managers ---------------------------------------------------------

# How each window manager is started on a display of its own. xfwm4 reads
# its settings over a session bus, which dbus-run-session gives it (and ends
# with it).
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off"],
}


PROBE_TITLE = "dv-window-manager-probe"


def x_property(display, prop, window="root", env=None, **run):
    """The text xprop prints for a property (empty when it is unset); `env`
    and `run` (user, group) as subprocess.run takes them."""
    args = ["xprop", "-display", display]
    args += ["-root"] if window == "root" else ["-id", str(window)]
    p = subprocess.run(args + [prop], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       env=env, timeout=X_TIMEOUT, **run)
    out = p.stdout.strip()
    return "" if p.returncode != 0 or "not found" in out or "no such atom" in out else out


def window_ids(text):
    """The window ids in xprop's text ("window id # 0x400027, 0x4000a5")."""
    if "#" not in text:
        return []
    return [int(x.strip(), 16) for x in text.split("#", 1)[1].split(",") if x.strip()]


class WindowManager:
    """A window manager that the test starts on `display` and stops. It runs
    in a session of its own (its helpers end with it) with a scratch home, so
    that nothing it writes lands in the sandbox's /root."""

    def __init__(self, display, name, timeout=40.0):
        if name not in WINDOW_MANAGERS:
            raise DriverError("unknown window manager %r" % name)
        if not shutil.which(WINDOW_MANAGERS[name][0]) or not shutil.which(name):
            raise DriverError("%s is not installed" % name)
        self.name = name
        self.display = display
        self.home = tempfile.mkdtemp(prefix="dv-wm-")
        env = dict(os.environ, DISPLAY=display, HOME=self.home, NO_AT_BRIDGE="1",
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"))
        env.pop("SESSION_MANAGER", None)
        self.log = open(os.path.join(self.home, "wm.log"), "wb")
        self.proc = subprocess.Popen(WINDOW_MANAGERS[name], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        # Running when it has announced itself on the root window, and ready
        # when it manages a new window (a probe shown for the purpose).
        deadline = time.monotonic() + timeout
        announced = False
        while time.monotonic() < deadline and not announced:
            announced = bool(window_ids(x_property(display, "_NET_SUPPORTING_WM_CHECK"))
                             and x_property(display, "_NET_SUPPORTED"))
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not announced or not self._manages_new_windows(deadline):
            with open(self.log.name, "rb") as f:
                printed = f.read()[-1000:]
            self.stop()
            raise DriverError("%s did not %s on %s; it printed %r"
                              % (name, "manage a new window" if announced else "start", display,
                                 printed))

    def _manages_new_windows(self, deadline, attempt=5.0):
        """A probe window is shown until the window manager has put one in
        the Normal state. A probe that is not managed within `attempt`
        seconds is replaced by a new one: a window mapped while the manager
        was still starting may never be taken up."""
        while time.monotonic() < deadline:
            if self._probe(min(deadline, time.monotonic() + attempt)):
                return True
        return False

    def _probe(self, deadline):
        env = dict(os.environ, DISPLAY=self.display)
        probe = subprocess.Popen(["xmessage", "-title", PROBE_TITLE, "window manager probe"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while time.monotonic() < deadline and probe.poll() is None:
                found = subprocess.run(["xdotool", "search", "--name", "^%s$" % PROBE_TITLE],
                                       env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True).stdout.split()
                if any("window state: Normal" in x_property(self.display, "WM_STATE", w)
                       for w in found):
                    return True
                time.sleep(0.05)
            if probe.poll() is not None:
                time.sleep(0.2)   # the probe could not start: try again shortly
            return False
        finally:
            stop_process(probe)

    def stop(self, timeout=5.0):
        """Ends the window manager's session (it and its helpers)."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
            except ProcessLookupError:
                pass
        # Helpers that outlived their leader in the session.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


class Wizard:
    """`managed`: a window manager runs on the display. The window must then
    get the focus from it (nothing here sets the focus), and every page is
    checked to be shown and focused.

    `xwayland`: the display is a Wayland compositor's XWayland, run headless
    (no seat, so no keyboard focus, and no picture of the root window): the
    keys are sent to the wizard's window itself (synthetic events, which
    the toolkit takes like typed ones), and what the screen shows is read
    from that window. `env` adds variables to what the X programs get
    (XAUTHORITY); `user` (uid, gid) runs them as that user."""

    def __init__(self, display, shots=None, shot_prefix="page", step_timeout=30.0,
                 managed=False, title=TITLE, xwayland=False, env=None, user=None):
        self.title = title
        self.display = display
        self.managed = managed
        self.xwayland = xwayland
        self.user = user
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.env["DISPLAY"] = display
        self.shots = shots
        self.shot_prefix = shot_prefix
        self.step_timeout = step_timeout
        self.window = None
        self.count = 0
        self._last = None

    # --- X helpers ---------------------------------------------------------

    def _as_user(self):
        if not self.user:
            return {}
        return {"user": self.user[0], "group": self.user[1], "extra_groups": []}

    def _property(self, prop, window="root"):
        return x_property(self.display, prop, window, env=self.env, **self._as_user())

    def _run(self, *args, check=True):
        p = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=X_TIMEOUT,
                           **self._as_user())
        if check and p.returncode != 0:
            raise DriverError("%s failed: %s" % (" ".join(args), p.stderr.strip()))
        self._last_status = p.returncode
        return p.stdout

    def screen_hash(self):
        target = ["-id", str(self.window)] if self.xwayland and self.window else ["-root"]
        data = subprocess.run(["xwd", "-silent"] + target, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=X_TIMEOUT, **self._as_user()).stdout
        # The header holds nothing that changes; the pixels do.
        return hashlib.sha1(data).hexdigest()

    def wait_window(self, timeout=30.0, process=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self._run("xdotool", "search", "--name", "^%s$" % self.title,
                            check=False).split()
            if out:
                self.window = out[0]
                if self.managed:
                    self.check_shown(self.window, max(1.0, deadline - time.monotonic()))
                elif self.xwayland:
                    self.check_viewable(self.window, max(1.0, deadline - time.monotonic()))
                else:
                    self._run("xdotool", "windowfocus", "--sync", self.window, check=False)
                self.settle()
                return self.window
            if process is not None and process.poll() is not None:
                raise DriverError("the installer ended (status %s) before its window showed"
                                  % process.returncode)
            time.sleep(0.05)
        raise DriverError("no window named %r within %.0f s" % (self.title, timeout))

    # --- what the window manager shows -------------------------------------

    def window_report(self, window):
        """(viewable, WM_STATE, active window, stacking order) of a window."""
        info = self._run("xwininfo", "-id", str(window), check=False)
        viewable = "Map State: IsViewable" in info
        state = self._property("WM_STATE", window)
        state = state.split("window state:", 1)[1].split()[0] if "window state:" in state else ""
        active = window_ids(self._property("_NET_ACTIVE_WINDOW"))
        stacking = window_ids(self._property("_NET_CLIENT_LIST_STACKING"))
        return viewable, state, (active[0] if active else 0), stacking

    def check_shown(self, window, timeout=10.0):
        """Waits until `window` is viewable, in the Normal state, the active
        window and on top of the window manager's stacking order (xfwm4
        lists a new window there only once something is restacked: a window
        not listed yet passes that part); DriverError (with what was seen)
        otherwise."""
        window = int(window)
        deadline = time.monotonic() + timeout
        while True:
            viewable, state, active, stacking = self.window_report(window)
            on_top = window not in stacking or stacking[-1] == window
            if viewable and state == "Normal" and active == window and on_top:
                return
            if time.monotonic() > deadline:
                path = self.shot("%s-not-shown" % self.shot_prefix, whole_screen=True)
                raise DriverError("window 0x%x is not shown, on top and focused: viewable %s, "
                                  "WM_STATE %r, active window 0x%x, stacking %s%s"
                                  % (window, viewable, state or None, active,
                                     [hex(x) for x in stacking],
                                     " (screenshot %s)" % path if path else ""))
            time.sleep(0.05)

    def check_viewable(self, window, timeout=10.0):
        """Waits until `window` is viewable and in the Normal state (what a
        compositor without a seat shows: it gives no focus)."""
        deadline = time.monotonic() + timeout
        while True:
            viewable, state, _, _ = self.window_report(int(window))
            if viewable and state == "Normal":
                return
            if time.monotonic() > deadline:
                raise DriverError("window %s is not shown: viewable %s, WM_STATE %r"
                                  % (window, viewable, state or None))
            time.sleep(0.05)

    def alert_window(self, timeout=10.0):
        """The window of the same title above the wizard's (a message dialog),
        once it shows; DriverError when none does."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self._run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE,
                            check=False).split()
            others = [int(x) for x in out if int(x) != int(self.window)]
            if others:
                return others[-1]
            time.sleep(0.05)
        raise DriverError("no alert above the wizard within %.0f s" % timeout)

    def check_alert_above(self, alert, timeout=10.0):
        """The alert is shown and focused, transient for the wizard window
        and above it in the window manager's stacking order."""
        self.check_shown(alert)
        main = int(self.window)
        deadline = time.monotonic() + timeout
        while True:
            _, _, _, stacking = self.window_report(alert)
            if alert in stacking and main in stacking and \
                    stacking.index(alert) > stacking.index(main):
                break
            if time.monotonic() > deadline:
                raise DriverError("the alert 0x%x is not above the wizard 0x%x: stacking %s"
                                  % (alert, main, [hex(x) for x in stacking]))
            time.sleep(0.05)
        transient = window_ids(self._property("WM_TRANSIENT_FOR", alert))
        if transient != [main]:
            raise DriverError("the alert is transient for %s, not the wizard 0x%x"
                              % ([hex(x) for x in transient], main))

    def frame(self):
        """The compositor's or window manager's frame window around the
        wizard's window (the window itself when it has none)."""
        if not self.window:
            return None
        info = self._run("xwininfo", "-children", "-id", str(self.window), check=False)
        root = self._run("xwininfo", "-root", check=False)
        parent = [line.split()[3] for line in info.splitlines()
                  if line.strip().startswith("Parent window id:")]
        root_id = [line.split()[3] for line in root.splitlines() if "Window id:" in line]
        if parent and root_id and int(parent[0], 16) != int(root_id[0], 16):
            return parent[0]
        return self.window

    def window_gone(self):
        out = self._run("xdotool", "search", "--name", "^%s$" % self.title, check=False).split()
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

    def _target(self):
        return ["--window", str(self.window)] if self.xwayland and self.window else \
            ["--clearmodifiers"]

    def keys(self, *names):
        for name in names:
            # A key sent to the window itself fails once the window has
            # gone (the last key closed it): not an error.
            self._run("xdotool", "key", *self._target(), name, check=not self.xwayland)
            if self.xwayland and self.window_gone():
                # xdotool types through XTEST into the window that has the
                # X focus (sway and mutter give it); a key that closed the
                # window stays down in XWayland, and the next window to get
                # the focus would receive it. Released here.
                self._run("xdotool", "keyup", name, check=False)
            elif self.xwayland and self._last_status != 0:
                raise DriverError("xdotool key %s failed on window %s" % (name, self.window))
            time.sleep(0.08)

    def type(self, text):
        self._run("xdotool", "type", "--delay", "30", *self._target(), text)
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
        if self.managed and not self.window_gone():
            self.check_shown(self.window)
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
        if self.xwayland and target[1] == "root":
            # XWayland shows no picture of the root window: the window with
            # the frame that the compositor drew around it instead.
            target[1] = self.frame() or "root"
        # The picture comes through a pipe: the X programs may run as another
        # user, who need not be able to write the shots folder.
        data = subprocess.run(["import", "-silent"] + target + ["png:-"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=X_TIMEOUT, **self._as_user()).stdout
        if data:
            with open(path, "wb") as f:
                f.write(data)
        return path


# --- the pages, as a user goes through them with the keyboard ---------------
# Each function starts on the page it is named after and ends on the next
# page. A page opens with the focus on its first field, or on Next where it
# has none. With by_return the page is left by pressing Return wherever the
# focus is (Return presses Next); otherwise the focus is moved to Next (Tab
# to the button row, which starts at Back, then Right) and the space bar
# presses it.

def leave(w, by_return, to_next=("Tab", "Right")):
    """Leaves the page through Next; `to_next`: the keys that move the focus
    from the page's last field to Next."""
    if by_return:
        w.press("Return")
    else:
        w.keys(*to_next)
        w.press("space")


def welcome(w, by_return=False):
    leave(w, by_return, to_next=())                   # Next has the focus


def license_accept(w, by_return=False):
    w.keys("space")                                   # "I accept" has the focus
    leave(w, by_return)


def login(w, user, password, by_return=False):
    w.type(user)                                      # Username has the focus
    w.keys("Tab")                                     # Password
    w.type(password)
    leave(w, by_return)


def new_account_button(w):
    w.press("shift+Tab", "space")                     # back from Username


def personal_data(w, name, surname, company, mail, telephone, by_return=False):
    w.type(name)                                      # Name has the focus
    for value in (surname, company, mail, telephone):
        w.keys("Tab")
        w.type(value)
    w.keys("Tab")                                     # Country (left as it is)
    leave(w, by_return)


def credentials(w, user, password, by_return=False):
    w.type(user)                                      # User name has the focus
    for value in (password, password):
        w.keys("Tab")
        w.type(value)
    leave(w, by_return)


def settings(w, computer_name=None, password=None, by_return=False):
    """Keeps the offered computer name unless one is given. The check box
    "Use my user account password by default" starts checked, which makes
    the password fields read-only (they still take the focus); with a
    password the box is cleared and the password typed twice. Left by
    Return, the page is left from the Name field when nothing else is
    changed. Tab order from Name: Password, Confirm password, the button
    row, the check box (the page's column), Name again."""
    if computer_name is not None:                     # Name has the focus
        w.keys("ctrl+a", "ctrl+k")
        w.type(computer_name)
    if by_return and password is None:
        w.press("Return")
        return
    if password is not None:
        w.keys("shift+Tab", "space", "Tab")           # the check box, back to Name
    w.keys("Tab")                                     # Password
    if password is not None:
        w.type(password)
    w.keys("Tab")                                     # Confirm password
    if password is not None:
        w.type(password)
    leave(w, by_return)


def finish(w, by_return=False):
    """Presses Finish (it has the focus). The window then shows the
    deployment's steps and its outcome, and stays until OK is pressed (see
    outcome)."""
    w.press("Return" if by_return else "space")


def outcome(w, shot=None, timeout=180.0, key="space"):
    """On the outcome page after Finish: waits for the deployment to end and
    presses OK. OK is greyed (and takes no key) while the deployment runs and
    takes the focus when it ends, so `key` (the space bar, or Return) is
    pressed each time the screen has been still for a second, until the
    window is gone. `shot`, when given, photographs the page before each
    press (the last one shows the outcome)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w.settle(quiet=1.0)
        if shot:
            shot()
        w.keys(key)
        gone = time.monotonic() + 2.0
        while time.monotonic() < gone:
            if w.window_gone():
                return
            time.sleep(0.05)
    raise DriverError("the outcome page did not end within %.0f s" % timeout)


def previous_version(w, remove=True):
    """Next has the focus; Cancel is right of it."""
    if remove:
        w.press("space")
    else:
        w.keys("Right", "space")


def existing_account_road(w, user, password, shot=None, by_return=False):
    """Welcome, License, login, Settings, Finish and the outcome. With
    by_return every page is left by pressing Return, never by moving to
    Next."""
    shot = shot or (lambda name: None)
    shot("welcome")
    welcome(w, by_return)
    shot("license")
    license_accept(w, by_return)
    shot("register")
    login(w, user, password, by_return)
    shot("settings")
    settings(w, by_return=by_return)
    shot("finish")
    finish(w, by_return)
    outcome(w, lambda: shot("outcome"), key="Return" if by_return else "space")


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
