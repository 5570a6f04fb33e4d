"""Booting a machine's disk in qemu, and finding out whether KVM boots.

A machine boots its own kernel and initrd (-kernel/-initrd/-append) from a
raw ext4 disk on virtio, without any network device (-nic none) and without
a display (-nographic), with a virtio random number generator (without it
the guests wait half a minute per boot for the kernel's entropy under TCG).
The first serial port (the console) goes to
console-<n>.log, the second (the guest driver's reports) to results-<n>.log
for boot n. Every boot is a fresh qemu process (-no-reboot): when the guest
reboots, qemu exits and, if the driver's last line said it reboots, the
harness starts the same disk again, so the disk keeps the state from boot to
boot. (A reboot inside one qemu process left the next boot's kernel stuck
clearing pages under TCG for minutes.) Each machine has one time limit for
all its boots: past it the running qemu is ended by its process id
(SIGTERM, then SIGKILL).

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
    """The outcome of one machine's run (all its boots)."""

    def __init__(self, folder):
        self.folder = folder
        self.boots = 0            # qemu processes started
        self.seconds = 0.0
        self.timed_out = False
        self.status = None        # the last qemu's exit status, None when ended

    def _files(self, kind):
        return [os.path.join(self.folder, "%s-%d.log" % (kind, n))
                for n in range(1, self.boots + 1)]

    def _read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def results_text(self):
        """The reports of every boot, in order."""
        return "".join(self._read(p) for p in self._files("results"))

    def console_tail(self, n=40):
        """The end of the last boot's console."""
        files = self._files("console")
        if not files:
            return ""
        return "\n".join(self._read(files[-1]).replace("\r", "").split("\n")[-n:])


def wants_reboot(results_text):
    """True when the boot's last line is the driver's note that it reboots:
    only then is the machine started again."""
    lines = [l for l in results_text.replace("\r", "").split("\n") if l.strip()]
    return bool(lines) and lines[-1].startswith("VMNOTE rebooting into phase ")


def boot(qemu, disk, kernel, initrd, folder, limit, kvm, log, memory="1024", max_boots=5,
         kernel_args=""):
    """Boots the disk until the guest stops asking for a reboot, max_boots
    boots pass, or limit seconds (all boots together) pass. Each boot is a
    qemu process of its own (-no-reboot: the guest's reboot ends it); the
    disk keeps the guest's state from one to the next. Boot n writes
    console-n.log and results-n.log in folder."""
    for old in os.listdir(folder):
        if old.startswith(("console", "results")) and old.endswith(".log"):
            os.unlink(os.path.join(folder, old))   # an earlier run's reports must not count
    b = Boot(folder)
    started = time.monotonic()
    while b.boots < max_boots:
        b.boots += 1
        console = os.path.join(folder, "console-%d.log" % b.boots)
        results = os.path.join(folder, "results-%d.log" % b.boots)
        args = [qemu, "-accel", "kvm" if kvm else "tcg", "-m", memory, "-smp", "1",
                "-nographic", "-monitor", "none", "-no-reboot",
                "-serial", "file:" + console, "-serial", "file:" + results,
                "-nic", "none", "-device", "virtio-rng-pci",
                "-drive", "file=%s,format=raw,if=virtio" % disk,
                "-kernel", kernel, "-initrd", initrd,
                "-append", " ".join(filter(None, ("root=/dev/vda rw console=ttyS0 panic=-1 "
                                                  "net.ifnames=0", kernel_args)))]
        log.write("$ %s\n" % " ".join(args))
        log.flush()
        boot_started = time.monotonic()
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT)
        left = limit - (boot_started - started)
        try:
            proc.wait(timeout=max(left, 0))
        except subprocess.TimeoutExpired:
            b.timed_out = True
            _end(proc)
        b.status = None if b.timed_out else proc.returncode
        log.write("qemu boot %d: %s after %.0f s\n" % (
            b.boots, "ended at the time limit of %d s" % limit if b.timed_out
            else "exited with status %s" % b.status, time.monotonic() - boot_started))
        log.flush()
        if b.timed_out or not wants_reboot(b._read(results)):
            break
    b.seconds = time.monotonic() - started
    return b
