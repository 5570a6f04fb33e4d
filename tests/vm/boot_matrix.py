#!/usr/bin/python3
"""The boot matrix: the shipped installer files installed, rebooted and
removed in real virtual machines, one per init system.

For each machine (tests/vm/machines.py) the harness builds (or takes from
its cache) a Debian root with mmdebstrap, makes a disk of it holding the
release file of the machine's architecture, the service package, the
reference server and the guest driver (tests/vm/guest/driver.sh), and boots
it in qemu. The driver installs unattended, checks the service across a
reboot (its process and the process-id file /var/run/ZEZiduzude.pid that
names it), removes it with --unattended --uninstall (the process and the
file gone), and checks after another reboot that nothing is left; it reports every step on a serial port, and
this side fails the machine for each step that failed or never came
(tests/vm/results.py).

Usage (as root; `make test-vm` runs it after `make release`):
  tests/vm/boot_matrix.py [--build DIR] [--work DIR] [--machine NAME]...
                          [--jobs N] [--time-limit SECONDS] [--extra-package P]...
  --build          the build folder holding release/ and release-<arch>/ (default build)
  --work           where the disks, logs and the root cache go (default BUILD/vm)
  --machine        run only this machine (repeatable); names: see --list
  --jobs           machines run at once (default 2: each qemu uses one core)
  --time-limit     seconds per machine, all its boots (default 1200)
  --extra-package  a package added to every root (repeatable; a root of its own
                   in the cache), e.g. to compare with a desktop that has it
Environment: DV_VM_ACCEL=kvm|tcg skips the KVM probe.

Output: per machine its verdict, the time it took to build its disk and to
run, and for a failed machine the failed steps, the driver's notes and the
end of its console; then the whole run's time. Exit status 0 when every
machine passed, 1 otherwise, 2 when the run could not start.
"""

import argparse
import os
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import machines  # noqa: E402
import qemu  # noqa: E402
import results  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))


class Accel:
    """The accelerator, decided once for the run by the first machine that
    has a kernel."""

    def __init__(self, forced):
        self.lock = threading.Lock()
        self.kvm = {"kvm": True, "tcg": False}.get(forced)

    def use_kvm(self, qemu_binary, kernel, folder, log):
        with self.lock:
            if self.kvm is None:
                self.kvm = qemu.kvm_boots(qemu_binary, kernel, folder, log)
            return self.kvm


class Outcome:
    def __init__(self, machine):
        self.machine = machine
        self.problems = []      # why it failed; empty when it passed
        self.notes = []
        self.console = ""
        self.build_seconds = 0.0
        self.boot_seconds = 0.0
        self.accel = "-"
        self.boots = 0

    @property
    def passed(self):
        return not self.problems


def files_for(machine, build):
    return {
        "driver": os.path.join(HERE, "guest", "driver.sh"),
        "setup": os.path.join(build, "release", "diroverizo-setup-" + machine.release),
        "package": os.path.join(build, "release-" + machine.release, "tools", "service",
                                "service-package.zip"),
        "server": os.path.join(SOURCE, "server"),
    }


def run_machine(machine, args, accel, tar_locks):
    """One machine from its root to its verdict; a harness error fails the
    machine (with its reason) instead of the whole matrix."""
    try:
        return _run_machine(machine, args, accel, tar_locks)
    except (OSError, ValueError, subprocess.SubprocessError) as e:
        out = Outcome(machine)
        out.problems.append("harness error: %s" % e)
        return out


def _run_machine(machine, args, accel, tar_locks):
    out = Outcome(machine)
    folder = os.path.join(args.work, machine.name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "harness.log"), "w") as log:
        started = time.monotonic()
        with tar_locks[machines.cache_key(machine)]:
            tarball = machines.root_tarball(machine, os.path.join(args.work, "cache"), log)
        made = tarball and machines.make_disk(machine, tarball, folder,
                                              files_for(machine, args.build), log)
        out.build_seconds = time.monotonic() - started
        if not made:
            out.problems.append("the disk could not be made (see %s)" % log.name)
            return out
        disk, kernel, initrd = made
        kvm = accel.use_kvm(machine.qemu, kernel, folder, log)
        out.accel = "kvm" if kvm else "tcg"
        b = qemu.boot(machine.qemu, disk, kernel, initrd, folder, args.time_limit, kvm, log,
                      kernel_args=machines.kernel_args(machine))
        out.boot_seconds = b.seconds
        out.boots = b.boots
        text = b.results_text()
        out.problems = results.failures(results.parse(text), results.steps_for(machine.traits))
        if b.timed_out:
            out.problems.append("ended at the time limit of %d s" % args.time_limit)
        out.notes = results.notes(text)
        if out.passed:
            os.unlink(disk)     # the disk of a passing machine is of no further use
        elif b.timed_out or any(p.endswith("not reported") for p in out.problems):
            # The guest stopped reporting: its console tells where it stood.
            out.console = b.console_tail()
    return out


def run_order(chosen):
    """The machines in the order they start: first one machine of each root,
    then the others. A machine whose root another one is building waits for
    it while holding its place, so with a cold cache two machines of one
    root at the start would leave a place idle through the whole build."""
    firsts, others, keys = [], [], set()
    for m in chosen:
        key = machines.cache_key(m)
        (others if key in keys else firsts).append(m)
        keys.add(key)
    return firsts + others


def report(out, stream):
    m = out.machine
    stream.write("== %-15s %s: %s (disk %.0f s, %d boots in %.0f s under %s)\n" % (
        m.name, m.what, "passed" if out.passed else "FAILED", out.build_seconds,
        out.boots, out.boot_seconds, out.accel))
    if out.passed:
        return
    for p in out.problems:
        stream.write("   failed step  %s\n" % p)
    for n in out.notes:
        stream.write("   guest note   %s\n" % n)
    if out.console:
        stream.write("   end of the console:\n")
        for line in out.console.split("\n"):
            stream.write("   | %s\n" % line)


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Boot matrix of the release files in qemu.")
    ap.add_argument("--build", default=os.path.join(SOURCE, "build"))
    ap.add_argument("--work")
    ap.add_argument("--machine", action="append", choices=sorted(machines.BY_NAME))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--time-limit", type=int, default=1200)
    ap.add_argument("--extra-package", action="append", default=[])
    ap.add_argument("--list", action="store_true", help="list the machines and exit")
    args = ap.parse_args(argv)
    args.build = os.path.abspath(args.build)
    args.work = os.path.abspath(args.work or os.path.join(args.build, "vm"))
    return args


def main(argv):
    args = parse_args(argv)
    chosen = [machines.BY_NAME[n] for n in args.machine] if args.machine else list(machines.MACHINES)
    if args.extra_package:
        chosen = [m._replace(packages=m.packages + tuple(args.extra_package)) for m in chosen]
    if args.list:
        for m in chosen:
            print("%-15s %s" % (m.name, m.what))
        return 0
    if os.geteuid() != 0:
        print("boot matrix: must run as root (mmdebstrap, mkfs.ext4 -d)", file=sys.stderr)
        return 2
    missing = sorted({p for m in chosen for k, p in files_for(m, args.build).items()
                      if not os.path.exists(p)})
    if missing:
        print("boot matrix: missing %s (run make release first)" % ", ".join(missing),
              file=sys.stderr)
        return 2
    forced = os.environ.get("DV_VM_ACCEL")
    if forced not in (None, "", "kvm", "tcg"):
        print("boot matrix: DV_VM_ACCEL must be kvm or tcg, not %r" % forced, file=sys.stderr)
        return 2
    os.makedirs(args.work, exist_ok=True)
    accel = Accel(forced or None)
    tar_locks = {machines.cache_key(m): threading.Lock() for m in chosen}
    started = time.monotonic()
    print("boot matrix: %d machines, %d at a time, %d s each at most; logs in %s" % (
        len(chosen), args.jobs, args.time_limit, args.work), flush=True)
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_machine, m, args, accel, tar_locks) for m in run_order(chosen)]
        outcomes = []
        for f in futures:
            outcomes.append(f.result())
            report(outcomes[-1], sys.stdout)
            sys.stdout.flush()
    failed = [o.machine.name for o in outcomes if not o.passed]
    print("boot matrix: %d passed, %d failed%s; whole run %.0f s" % (
        len(outcomes) - len(failed), len(failed),
        " (%s)" % ", ".join(failed) if failed else "", time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
