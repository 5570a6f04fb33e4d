"""Booting a machine's disk in qemu, and finding out whether KVM boots.

A machine boots its own kernel and initrd (-kernel/-initrd/-append) from a
raw ext4 disk on virtio, without any network device (-nic none) and without
a display (-nographic). The first serial port (the console) goes to
console.log, the second (the guest driver's reports) to results.log. The
guest reboots inside the same qemu process, so the disk persists across its
boots; it powers off at the end, which ends qemu. Each run has a time limit:
past it the process is ended by its process id (SIGTERM, then SIGKILL).

KVM: this host's /dev/kvm may be of a kind that starts the firmware but
never runs a stock kernel. kvm_boots() starts a kernel with KVM and no root
file system: a kernel that runs panics at once ("Kernel panic"), and with
panic=-1 and -no-reboot qemu then exits. Only when that happens within the
probe's limit is KVM used; otherwise the machines run under TCG.
"""

import os
import signal
import subprocess
import time

KVM_PROBE_SECONDS = 20


def _end(proc):
    """Ends a qemu process by its id: SIGTERM, then SIGKILL."""
    if proc.poll() is not None:
        return
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()


def kvm_boots(qemu, kernel, folder, log, limit=KVM_PROBE_SECONDS):
    """True when a kernel started with KVM reaches its own messages and ends
    qemu within limit seconds."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        log.write("kvm probe: no usable /dev/kvm\n")
        return False
    console = os.path.join(folder, "kvm-probe.log")
    if os.path.exists(console):
        os.unlink(console)     # an earlier probe's messages must not count
    args = [qemu, "-accel", "kvm", "-m", "256", "-nographic", "-monitor", "none",
            "-serial", "file:" + console, "-nic", "none", "-no-reboot",
            "-kernel", kernel, "-append", "console=ttyS0 panic=-1"]
    log.write("$ %s\n" % " ".join(args))
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        pass
    ended_itself = proc.poll() is not None
    _end(proc)
    try:
        with open(console, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        text = ""
    boots = ended_itself and "Kernel panic" in text
    log.write("kvm probe: %s\n" % ("the kernel ran: using KVM" if boots else
                                   "the kernel did not run within %d s: using TCG" % limit))
    return boots


class Boot:
    """The outcome of one machine's run."""

    def __init__(self, console, results, seconds, timed_out, status):
        self.console = console      # path of the console log
        self.results = results      # path of the reports' log
        self.seconds = seconds
        self.timed_out = timed_out
        self.status = status        # qemu's exit status, None when ended

    def results_text(self):
        try:
            with open(self.results, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def console_tail(self, n=40):
        try:
            with open(self.console, "rb") as f:
                lines = f.read().decode("utf-8", "replace").replace("\r", "").split("\n")
        except OSError:
            return ""
        return "\n".join(lines[-n:])


def boot(qemu, disk, kernel, initrd, folder, limit, kvm, log, memory="1024"):
    """Boots the disk until the guest powers off or limit seconds pass."""
    console = os.path.join(folder, "console.log")
    results = os.path.join(folder, "results.log")
    for path in (console, results):
        if os.path.exists(path):
            os.unlink(path)     # an earlier run's reports must not count
    args = [qemu, "-accel", "kvm" if kvm else "tcg", "-m", memory, "-smp", "1",
            "-nographic", "-monitor", "none",
            "-serial", "file:" + console, "-serial", "file:" + results,
            "-nic", "none",
            "-drive", "file=%s,format=raw,if=virtio" % disk,
            "-kernel", kernel, "-initrd", initrd,
            "-append", "root=/dev/vda rw console=ttyS0 panic=-1 net.ifnames=0"]
    log.write("$ %s\n" % " ".join(args))
    log.flush()
    started = time.monotonic()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    timed_out = False
    try:
        proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        timed_out = True
        _end(proc)
    seconds = time.monotonic() - started
    status = None if timed_out else proc.returncode
    log.write("qemu: %s after %.0f s\n" % (
        "ended at the time limit of %d s" % limit if timed_out else "exited with status %s" % status,
        seconds))
    log.flush()
    return Boot(console, results, seconds, timed_out, status)
