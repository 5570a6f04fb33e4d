"""The guest's reports and the host's verdict on them.

The guest driver (tests/vm/guest/driver.sh) writes, on the second serial
port, one line per check,
    VMRESULT step=<name> ok|fail <detail>
and notes as "VMNOTE <text>". A machine passes only when every expected step
was reported, each as ok: a step that never came (the guest hung, crashed or
was ended at its time limit) fails as much as one reported as failed.

Pure functions, no I/O; used by the host-side harness and its unit tests.
"""

import collections
import re

# Every step the driver reports, in the order of its three boots.
STEPS = (
    "server-started",            # first boot: the reference server on loopback
    "stamped-copy",              # the installer copy downloaded from it
    "install",                   # --unattended install with status 0
    "running-after-install",     # the service's process runs
    "running-after-reboot",      # second boot: it came back with the boot
    "pid-file-after-reboot",     # /var/run/ZEZiduzude.pid names the running program
    "uninstall",                 # --unattended --uninstall with status 0
    "removal-notice",            # the server marked the computer removed
    "stopped-after-uninstall",   # no service process left
    "pid-file-removed",          # and no process-id file
    "not-running-after-reboot",  # third boot: the boot did not start it
    "nothing-left",              # no folder, script, unit, link or pid file
    "done",                      # the driver ran to its end
)

# The steps of a machine's traits (tests/vm/machines.py), each after the
# step it follows.
TRAIT_STEPS = {
    "selinux": (
        ("server-started", "enforcing"),              # getenforce says Enforcing, every boot
        ("running-after-install", "program-label"),   # the program has an executable type
        ("program-label", "label-after-relabel"),     # and keeps it through restorecon -RF /
        ("running-after-reboot", "label-after-reboot"),
        ("uninstall", "label-rule-removed"),          # semanage fcontext -l -C: no rule left
    ),
    "roothome": (
        ("running-after-install", "root-link-kept"),  # /root still the link, the folder
                                                      # in var/roothome; again at the end
    ),
}


def steps_for(traits):
    """The steps of a machine with these traits, in their order."""
    steps = list(STEPS)
    for trait in traits:
        for after, step in TRAIT_STEPS[trait]:
            steps.insert(steps.index(after) + 1, step)
    return tuple(steps)


Report = collections.namedtuple("Report", "step ok detail")

_LINE = re.compile(r"^VMRESULT step=(\S+) (ok|fail)(?: (.*))?$")


def parse(text):
    """The reports in the text, in their order (one per VMRESULT line; other
    lines are skipped). Carriage returns from the serial line are dropped."""
    reports = []
    for line in text.replace("\r", "").split("\n"):
        m = _LINE.match(line.strip("\0 "))
        if m:
            reports.append(Report(m.group(1), m.group(2) == "ok", m.group(3) or ""))
    return reports


def notes(text):
    """The driver's notes, as texts."""
    return [line.strip()[len("VMNOTE "):] for line in text.replace("\r", "").split("\n")
            if line.strip().startswith("VMNOTE ")]


def failures(reports, steps=STEPS):
    """The reasons the machine failed, one text per failed or missing step,
    in the steps' order; empty when every step passed. A step reported more
    than once (a phase that ran twice) fails when any of its reports did."""
    seen = {}
    for r in reports:
        if r.step not in seen or (seen[r.step].ok and not r.ok):
            seen[r.step] = r
    out = []
    for step in steps:
        r = seen.get(step)
        if r is None:
            out.append("%s: not reported" % step)
        elif not r.ok:
            out.append("%s: failed (%s)" % (step, r.detail))
    unknown = sorted(set(seen) - set(steps))
    out.extend("%s: unknown step reported" % s for s in unknown)
    return out
