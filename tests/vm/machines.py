"""The machines of the boot matrix and how their disks are made.

Each machine is a Debian 12 (bookworm) root built with mmdebstrap from
Debian's packages, with its own kernel and initrd, an init system, Python
with the cryptography module (for the reference server) and the few tools
that the guest driver uses (tests/vm/guest/driver.sh). None has unzip.

A root is built once per package list: the tarball is kept in the cache
folder under a name that holds a digest of everything that goes into it
(suite, architecture, packages, mirrors), so a changed list builds anew. Each
run unpacks the tarball into a fresh folder, places the driver, the release
file, the service package and the reference server, writes the hook that
starts the driver at boot for that init system, and turns the folder into an
ext4 disk image with mkfs.ext4 -d.

Runs as root on the host (mmdebstrap, tar and mkfs.ext4 keep owners).
"""

import collections
import glob
import hashlib
import os
import shutil
import subprocess
import time

SUITE = "bookworm"

# The mirrors the host's apt uses: only Debian's own are reachable.
MIRRORS = (
    "deb http://deb.debian.org/debian bookworm main",
    "deb http://deb.debian.org/debian bookworm-updates main",
    "deb http://deb.debian.org/debian-security bookworm-security main",
)

# What every guest needs: the reference server's interpreter and module, the
# initrd builder for the kernel, and the driver's tools (pgrep, killall, ip).
COMMON = ("initramfs-tools", "python3", "python3-cryptography", "procps", "psmisc", "iproute2")

SYSTEMD = ("systemd-sysv", "udev")
SYSVINIT = ("sysvinit-core", "sysv-rc", "insserv", "initscripts")
OPENRC = ("sysvinit-core", "openrc", "insserv")

Machine = collections.namedtuple(
    "Machine", "name what arch packages hook remove qemu release")
# name     short name, used in file names and reports
# what     one line for the reports
# arch     Debian architecture of the userland
# packages packages beyond COMMON (the init system and the kernel)
# hook     how the driver is started at boot: "systemd" (a unit) or
#          "inittab" (a line run once after the run level's scripts)
# remove   files deleted from the root after it is unpacked
# qemu     the emulator
# release  the release file's suffix

MACHINES = (
    Machine("systemd", "Debian 12, systemd with its SysV generator", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd", (), "qemu-system-x86_64", "x86_64"),
    Machine("systemd-nosysv", "Debian 12, systemd without systemd-sysv-generator", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd",
            ("lib/systemd/system-generators/systemd-sysv-generator",
             "lib/systemd/systemd-sysv-install"),
            "qemu-system-x86_64", "x86_64"),
    Machine("sysvinit", "Debian 12, sysvinit-core with insserv", "amd64",
            SYSVINIT + ("linux-image-cloud-amd64",), "inittab", (), "qemu-system-x86_64", "x86_64"),
    Machine("openrc", "Debian 12, OpenRC (sysvinit's init as process 1)", "amd64",
            OPENRC + ("linux-image-cloud-amd64",), "inittab", (), "qemu-system-x86_64", "x86_64"),
    Machine("i386", "Debian 12 i386 userland and kernel, systemd", "i386",
            SYSTEMD + ("linux-image-686",), "systemd", (), "qemu-system-i386", "i386"),
)

BY_NAME = {m.name: m for m in MACHINES}

# The unit that starts the driver under systemd: a simple service, so that
# the boot is finished while the driver waits for it.
DRIVER_UNIT = """[Unit]
Description=Boot matrix guest driver

[Service]
Type=simple
ExecStart=/opt/vmcheck/driver.sh
StandardOutput=journal+console
StandardError=journal+console

[Install]
WantedBy=multi-user.target
"""

# The inittab line that starts the driver once the run level's scripts ran
# (those lines are "wait" entries above it).
DRIVER_INITTAB = "vc:2345:once:/opt/vmcheck/driver.sh >/dev/console 2>&1\n"


def cache_key(machine):
    """The digest of everything that goes into the machine's root tarball."""
    text = "\n".join([SUITE, machine.arch, "minbase"] + sorted(COMMON + machine.packages) +
                     list(MIRRORS))
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def run(args, log, **kw):
    """Runs a command with its output in log; logs the command and its outcome.
    Returns True when it succeeded."""
    log.write("$ %s\n" % " ".join(args))
    log.flush()
    started = time.monotonic()
    rc = subprocess.call(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
    log.write("-> %s after %.0f s\n" % ("succeeded" if rc == 0 else "failed with status %d" % rc,
                                        time.monotonic() - started))
    log.flush()
    return rc == 0


def root_tarball(machine, cache, log):
    """The cached root tarball of the machine, built with mmdebstrap when
    missing. Returns its path, or None when the build failed."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "%s-%s-%s.tar" % (SUITE, machine.arch, cache_key(machine)))
    if os.path.exists(path):
        log.write("root: cached %s\n" % path)
        return path
    partial = path + ".partial"
    args = ["mmdebstrap", "--variant=minbase", "--architectures=" + machine.arch,
            "--include=" + ",".join(COMMON + machine.packages), "--format=tar",
            SUITE, partial] + list(MIRRORS)
    if not run(args, log):
        if os.path.exists(partial):
            os.unlink(partial)
        return None
    os.rename(partial, path)
    return path


def place_hook(machine, root):
    """Writes the boot-time hook that starts the driver."""
    if machine.hook == "systemd":
        unit = os.path.join(root, "etc/systemd/system/vmcheck.service")
        with open(unit, "w") as f:
            f.write(DRIVER_UNIT)
        wants = os.path.join(root, "etc/systemd/system/multi-user.target.wants")
        os.makedirs(wants, exist_ok=True)
        os.symlink("/etc/systemd/system/vmcheck.service", os.path.join(wants, "vmcheck.service"))
    elif machine.hook == "inittab":
        with open(os.path.join(root, "etc/inittab"), "a") as f:
            f.write(DRIVER_INITTAB)
    else:
        raise ValueError("unknown hook %r" % machine.hook)


def prepare_root(machine, root, files):
    """Places the machine's own settings and the test's files into the
    unpacked root. files: dict of driver, setup, package, server (a folder)."""
    for rel in machine.remove:
        os.unlink(os.path.join(root, rel))
    with open(os.path.join(root, "etc/fstab"), "w") as f:
        f.write("/dev/vda / ext4 rw 0 0\n")
    with open(os.path.join(root, "etc/hostname"), "w") as f:
        f.write("vm-%s\n" % machine.name)
    with open(os.path.join(root, "etc/hosts"), "w") as f:
        f.write("127.0.0.1\tlocalhost\n127.0.1.1\tvm-%s\n" % machine.name)
    opt = os.path.join(root, "opt/vmcheck")
    os.makedirs(opt)
    shutil.copy(files["driver"], os.path.join(opt, "driver.sh"))
    shutil.copy(files["setup"], os.path.join(opt, "setup"))
    shutil.copy(files["package"], os.path.join(opt, "package.zip"))
    shutil.copytree(files["server"], os.path.join(opt, "server"),
                    ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
    for name in ("driver.sh", "setup"):
        os.chmod(os.path.join(opt, name), 0o755)
    with open(os.path.join(opt, "machine"), "w") as f:
        f.write(machine.name + "\n")
    place_hook(machine, root)


def make_disk(machine, tarball, work, files, log, size="2G"):
    """Unpacks the root into work/root, prepares it and makes work/disk.img,
    copying the root's kernel and initrd to work/. Returns (disk, kernel,
    initrd) or None."""
    root = os.path.join(work, "root")
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    if not run(["tar", "-x", "-f", tarball, "-C", root, "--numeric-owner",
                "--xattrs", "--xattrs-include=*"], log):
        return None
    kernels = sorted(glob.glob(os.path.join(root, "boot/vmlinuz-*")))
    initrds = sorted(glob.glob(os.path.join(root, "boot/initrd.img-*")))
    if not kernels or not initrds:
        log.write("root: no kernel or initrd in /boot\n")
        return None
    kernel = shutil.copy(kernels[-1], os.path.join(work, "vmlinuz"))
    initrd = shutil.copy(initrds[-1], os.path.join(work, "initrd.img"))
    prepare_root(machine, root, files)
    disk = os.path.join(work, "disk.img")
    if os.path.exists(disk):
        os.unlink(disk)
    ok = run(["mkfs.ext4", "-q", "-F", "-L", "root", "-d", root, disk, size], log)
    shutil.rmtree(root, ignore_errors=True)
    return (disk, kernel, initrd) if ok else None
