"""The machines of the boot matrix and how their disks are made.

Each machine is a Debian root (12 bookworm, 13 trixie or unstable sid) built
with mmdebstrap from Debian's packages, with its own kernel and initrd, an
init system, Python with the cryptography module (for the reference server)
and the few tools that the guest driver uses (tests/vm/guest/driver.sh).
None has unzip.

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

# Each suite's mirrors: only Debian's own are reachable.
MIRRORS = {
    "bookworm": (
        "deb http://deb.debian.org/debian bookworm main",
        "deb http://deb.debian.org/debian bookworm-updates main",
        "deb http://deb.debian.org/debian-security bookworm-security main",
    ),
    "trixie": (
        "deb http://deb.debian.org/debian trixie main",
        "deb http://deb.debian.org/debian trixie-updates main",
        "deb http://deb.debian.org/debian-security trixie-security main",
    ),
    "sid": (
        "deb http://deb.debian.org/debian sid main",
    ),
}

# apt options of a suite's root build. The mirror's unstable lists can be
# past their Valid-Until date (the archive signs them only while it is
# updated): accepted for sid alone.
APT_OPTIONS = {
    "sid": ('Acquire::Check-Valid-Until "false"',),
}

# What every guest needs: the reference server's interpreter and module, the
# initrd builder for the kernel, and the driver's tools (pgrep, killall, ip).
COMMON = ("initramfs-tools", "python3", "python3-cryptography", "procps", "psmisc", "iproute2")

SYSTEMD = ("systemd-sysv", "udev")
# The reference policy in enforcing mode, with its tools: setfiles and
# restorecon (policycoreutils), semanage (policycoreutils-python-utils).
SELINUX = ("selinux-basics", "selinux-policy-default", "policycoreutils",
           "policycoreutils-python-utils", "auditd")
SYSVINIT = ("sysvinit-core", "sysv-rc", "insserv", "initscripts")
OPENRC = ("sysvinit-core", "openrc", "insserv")

Machine = collections.namedtuple(
    "Machine", "name what suite arch packages hook remove qemu release traits")
# name     short name, used in file names and reports
# what     one line for the reports
# suite    Debian suite of the root (a key of MIRRORS)
# arch     Debian architecture of the userland
# packages packages beyond COMMON (the init system and the kernel)
# hook     how the driver is started at boot: "systemd" (a unit) or
#          "inittab" (a line run once after the run level's scripts)
# remove   files deleted from the root after it is unpacked
# qemu     the emulator
# release  the release file's suffix
# traits   what sets the machine apart beyond its packages (TRAITS)

# "selinux": the root is labelled with the policy's file contexts when its
#            disk is made, the kernel boots SELinux enforcing, and the driver
#            checks the program's label, a full relabel and the removed rule.
# "roothome": /root is a link to var/roothome, as on Fedora's image-based
#            desktops (Silverblue): one installation folder, reached through
#            the link, must survive the reboot and leave nothing when removed.
TRAITS = ("selinux", "roothome")

# Kernel arguments of the SELinux machine: Debian's kernels start AppArmor
# unless told otherwise. (They are built without the selinux= switch, which
# they would only pass on to init as an unknown argument.)
SELINUX_KERNEL_ARGS = "security=selinux enforcing=1"

MACHINES = (
    Machine("systemd", "Debian 12, systemd with its SysV generator", "bookworm", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd", (), "qemu-system-x86_64", "x86_64",
            ()),
    Machine("systemd-nosysv", "Debian 12, systemd without systemd-sysv-generator", "bookworm",
            "amd64", SYSTEMD + ("linux-image-cloud-amd64",), "systemd",
            ("lib/systemd/system-generators/systemd-sysv-generator",
             "lib/systemd/systemd-sysv-install"),
            "qemu-system-x86_64", "x86_64", ()),
    Machine("sysvinit", "Debian 12, sysvinit-core with insserv", "bookworm", "amd64",
            SYSVINIT + ("linux-image-cloud-amd64",), "inittab", (), "qemu-system-x86_64", "x86_64",
            ()),
    Machine("openrc", "Debian 12, OpenRC (sysvinit's init as process 1)", "bookworm", "amd64",
            OPENRC + ("linux-image-cloud-amd64",), "inittab", (), "qemu-system-x86_64", "x86_64",
            ()),
    Machine("i386", "Debian 12 i386 userland and kernel, systemd", "bookworm", "i386",
            SYSTEMD + ("linux-image-686",), "systemd", (), "qemu-system-i386", "i386", ()),
    Machine("selinux", "Debian 13, systemd, SELinux enforcing (reference policy)", "trixie",
            "amd64", SYSTEMD + SELINUX + ("linux-image-cloud-amd64",), "systemd", (),
            "qemu-system-x86_64", "x86_64", ("selinux",)),
    Machine("roothome", "Debian 12, systemd, /root a link to var/roothome", "bookworm", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd", (), "qemu-system-x86_64", "x86_64",
            ("roothome",)),
    Machine("trixie", "Debian 13, systemd", "trixie", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd", (), "qemu-system-x86_64", "x86_64",
            ()),
    Machine("sid", "Debian unstable, systemd", "sid", "amd64",
            SYSTEMD + ("linux-image-cloud-amd64",), "systemd", (), "qemu-system-x86_64", "x86_64",
            ()),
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
    text = "\n".join([machine.suite, machine.arch, "minbase"] +
                     sorted(COMMON + machine.packages) + list(MIRRORS[machine.suite]) +
                     list(APT_OPTIONS.get(machine.suite, ())))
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
    path = os.path.join(cache, "%s-%s-%s.tar" % (machine.suite, machine.arch, cache_key(machine)))
    if os.path.exists(path):
        log.write("root: cached %s\n" % path)
        return path
    partial = path + ".partial"
    args = (["mmdebstrap", "--variant=minbase", "--architectures=" + machine.arch,
             "--include=" + ",".join(COMMON + machine.packages), "--format=tar"] +
            ["--aptopt=" + o for o in APT_OPTIONS.get(machine.suite, ())] +
            [machine.suite, partial] + list(MIRRORS[machine.suite]))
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


def kernel_args(machine):
    """The machine's kernel arguments beyond the harness' own."""
    return SELINUX_KERNEL_ARGS if "selinux" in machine.traits else ""


def move_root_home(root):
    """Makes /root a link to var/roothome holding the former /root."""
    os.rename(os.path.join(root, "root"), os.path.join(root, "var/roothome"))
    os.symlink("var/roothome", os.path.join(root, "root"))


def prepare_root(machine, root, files):
    """Places the machine's own settings and the test's files into the
    unpacked root. files: dict of driver, setup, package, server (a folder)."""
    unknown = set(machine.traits) - set(TRAITS)
    if unknown:
        raise ValueError("unknown traits %s" % ", ".join(sorted(unknown)))
    for rel in machine.remove:
        os.unlink(os.path.join(root, rel))
    if "roothome" in machine.traits:
        move_root_home(root)
    if "selinux" in machine.traits:
        with open(os.path.join(root, "etc/selinux/config"), "w") as f:
            f.write("SELINUX=enforcing\nSELINUXTYPE=default\n")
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
    with open(os.path.join(opt, "traits"), "w") as f:
        f.write("".join(t + "\n" for t in machine.traits))
    place_hook(machine, root)


# The policy's file contexts, and the label of the driver: an init script's,
# so that systemd starts it in the init scripts' domain (initrc_t, which
# the policy leaves unconfined) as it would an administrator's script.
FILE_CONTEXTS = "/etc/selinux/default/contexts/files/file_contexts"
DRIVER_LABEL = b"system_u:object_r:initrc_exec_t:s0\0"


def label_root(root, log):
    """Labels every file of the unpacked root with the policy's file
    contexts (the root's own setfiles, in a chroot: the host needs no SELinux;
    mkfs.ext4 -d copies the security.selinux attributes to the disk), then
    the driver as an init script. Returns True when it succeeded."""
    if not run(["chroot", root, "setfiles", "-F", FILE_CONTEXTS, "/"], log):
        return False
    os.setxattr(os.path.join(root, "opt/vmcheck/driver.sh"), "security.selinux", DRIVER_LABEL,
                follow_symlinks=False)
    return True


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
    if "selinux" in machine.traits and not label_root(root, log):
        return None
    disk = os.path.join(work, "disk.img")
    if os.path.exists(disk):
        os.unlink(disk)
    ok = run(["mkfs.ext4", "-q", "-F", "-L", "root", "-d", root, disk, size], log)
    shutil.rmtree(root, ignore_errors=True)
    return (disk, kernel, initrd) if ok else None
