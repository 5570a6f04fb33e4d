#!/usr/bin/python3
"""Runs the installer on an X display and, unless told not to, drives its
wizard from the keyboard; waits for the installer to end.

  run_installer.py --installer PATH --display :N [--road ROAD] [--shots DIR]
                   [--prefix NAME] [--output FILE] [--timeout S]
                   [--window-manager openbox|xfwm4]

ROAD:
  existing:LOGIN:PASSWORD   Welcome, License, login, Settings, Finish
  new:LOGIN:PASSWORD:MAIL   the same through a new account
  remove+existing:LOGIN:PASSWORD
                            the previous-version page first (Next), then the
                            existing-account road
  keep                      the previous-version page, Cancel
  cancel                    Welcome, Cancel
  manual                    nobody drives: the user does (the demo on a real
                            desktop)

--window-manager starts that window manager on the display first (a bare
Xvfb) and stops it at the end; the driver then checks that the window is
shown and focused by it on every page.

The installer's standard output and error go to --output (default: this
program's). Exit status: the installer's, or 3 when driving failed (the
installer is then stopped).
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wizard_driver as wd  # noqa: E402


def drive(w, road, shot):
    kind, _, rest = road.partition(":")
    parts = rest.split(":") if rest else []
    if kind == "existing":
        wd.existing_account_road(w, parts[0], parts[1], shot)
    elif kind == "new":
        account = {"name": "Demo", "surname": "User", "company": "Example",
                   "mail": parts[2], "telephone": "5550100", "login": parts[0],
                   "password": parts[1]}
        wd.new_account_road(w, account, shot)
    elif kind == "remove+existing":
        shot("previous-version")
        wd.previous_version(w, remove=True)
        wd.existing_account_road(w, parts[0], parts[1], shot)
    elif kind == "keep":
        shot("previous-version")
        wd.previous_version(w, remove=False)
    elif kind == "cancel":
        shot("welcome")
        w.keys("Escape")
    else:
        raise SystemExit("unknown road %r" % road)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--display", default=os.environ.get("DISPLAY"))
    ap.add_argument("--road", default="manual")
    ap.add_argument("--shots")
    ap.add_argument("--prefix", default="page")
    ap.add_argument("--output")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--window-manager")
    args = ap.parse_args(argv)
    if not args.display:
        raise SystemExit("no display")

    try:
        wm = wd.WindowManager(args.display, args.window_manager) if args.window_manager else None
    except wd.DriverError as e:
        print("run_installer: %s" % e, file=sys.stderr)
        return 3
    out = open(args.output, "ab") if args.output else None
    env = dict(os.environ, DISPLAY=args.display)
    installer = subprocess.Popen([args.installer], env=env, stdout=out, stderr=subprocess.STDOUT
                                 if out else None)
    status = None
    try:
        if args.road != "manual":
            w = wd.Wizard(args.display, shots=args.shots, shot_prefix=args.prefix,
                          managed=wm is not None)
            n = [0]

            def shot(name):
                n[0] += 1
                w.shot("%s-%02d-%s" % (args.prefix, n[0], name))

            w.wait_window(process=installer)
            drive(w, args.road, shot)
        status = installer.wait(timeout=args.timeout)
    except (wd.DriverError, subprocess.TimeoutExpired) as e:
        print("run_installer: %s" % e, file=sys.stderr)
        if args.shots:
            wd.Wizard(args.display, shots=args.shots).shot("%s-failure" % args.prefix)
        wd.stop_process(installer)
        return 3
    finally:
        if out:
            out.close()
        if wm:
            wm.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
