#!/usr/bin/python3
"""Unit tests of the boot matrix's host side that need no virtual machine:
the verdict on the guest's reports, the roots' preparation and cache keys,
and qemu's time limit and the KVM probe with stand-in emulators."""

import os
import shutil
import stat
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import boot_matrix  # noqa: E402
import machines  # noqa: E402
import qemu  # noqa: E402
import results  # noqa: E402


def all_ok(skip=(), fail=()):
    lines = []
    for step in results.STEPS:
        if step in skip:
            continue
        lines.append("VMRESULT step=%s %s detail of %s" % (step, "fail" if step in fail else "ok",
                                                             step))
    return "\r\n".join(lines) + "\r\n"


class Verdict(unittest.TestCase):
    def test_reports_and_their_verdicts(self):
        cases = [
            ("every step ok", all_ok(), []),
            ("nothing came (the guest hung before the driver)", "", 
             ["%s: not reported" % s for s in results.STEPS]),
            ("a step failed", all_ok(fail=("running-after-reboot",)),
             ["running-after-reboot: failed (detail of running-after-reboot)"]),
            ("the guest stopped after the first boot",
             all_ok(skip=results.STEPS[4:]),
             ["%s: not reported" % s for s in results.STEPS[4:]]),
            ("a step reported ok after it failed still fails",
             all_ok() + "VMRESULT step=install fail status=9\r\n",
             ["install: failed (status=9)"]),
            ("an unknown step", all_ok() + "VMRESULT step=bogus ok\n",
             ["bogus: unknown step reported"]),
            ("console noise and notes around the reports",
             "\0\0VMNOTE boot phase=install\r\n[  1.2] kernel says VMRESULT step=done ok\r\n" +
             all_ok(), []),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertEqual(expected, results.failures(results.parse(text)))

    def test_a_traits_steps_are_expected_of_its_machine_alone(self):
        selinux = results.steps_for(("selinux",))
        self.assertEqual(list(results.STEPS), [s for s in selinux if s in results.STEPS])
        for step in ("enforcing", "program-label", "label-after-relabel", "label-rule-removed"):
            self.assertIn(step, selinux)
        # A guest that never reported its SELinux checks fails them.
        self.assertEqual(["enforcing: not reported", "program-label: not reported",
                          "label-after-relabel: not reported", "label-after-reboot: not reported",
                          "label-rule-removed: not reported"],
                         results.failures(results.parse(all_ok()), selinux))
        roothome = results.steps_for(("roothome",))
        self.assertEqual(["root-link-kept: failed (/root -> var/roothome)"],
                         results.failures(results.parse(
                             all_ok() + "VMRESULT step=root-link-kept ok\n"
                             "VMRESULT step=root-link-kept fail /root -> var/roothome\n"), roothome))
        # The steps of a trait are unknown to a machine without it.
        self.assertEqual(["enforcing: unknown step reported"], results.failures(
            results.parse(all_ok() + "VMRESULT step=enforcing ok\n")))

    def test_a_line_that_is_not_a_whole_report_counts_as_missing(self):
        for line in ("VMRESULT step=done", "VMRESULT step=done okay", "VMRESULT step= ok",
                     "xVMRESULT step=done ok"):
            with self.subTest(line):
                self.assertEqual([], results.parse(line + "\n"))

    def test_notes_keep_their_text(self):
        self.assertEqual(["install output: exit 9", "boot phase=removed"],
                         results.notes("VMNOTE install output: exit 9\r\nVMRESULT step=x ok\r\n"
                                       "VMNOTE boot phase=removed\n"))


class Roots(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dv-vm-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.files = {}
        for name in ("driver", "setup", "package"):
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(name)
            self.files[name] = path
        self.files["server"] = os.path.join(self.dir, "server")
        os.mkdir(self.files["server"])
        with open(os.path.join(self.files["server"], "dvserver.py"), "w") as f:
            f.write("server")

    def fake_root(self, machine):
        root = os.path.join(self.dir, "root-" + machine.name)
        for folder in ("etc/systemd/system", "etc/selinux", "lib/systemd/system-generators", "opt",
                       "var", "root"):
            os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, "root/.profile"), "w") as f:
            f.write("profile")
        with open(os.path.join(root, "etc/inittab"), "w") as f:
            f.write("l2:2:wait:/etc/init.d/rc 2\n")
        for rel in ("lib/systemd/system-generators/systemd-sysv-generator",
                    "lib/systemd/systemd-sysv-install"):
            open(os.path.join(root, rel), "w").close()
        return root

    def test_each_machine_gets_its_hook_files_and_removals(self):
        for m in machines.MACHINES:
            with self.subTest(m.name):
                root = self.fake_root(m)
                machines.prepare_root(m, root, self.files)
                opt = os.path.join(root, "opt/vmcheck")
                for name, mode in (("driver.sh", 0o755), ("setup", 0o755), ("package.zip", None)):
                    self.assertTrue(os.path.isfile(os.path.join(opt, name)), name)
                    if mode:
                        self.assertEqual(mode, stat.S_IMODE(os.stat(os.path.join(opt, name)).st_mode))
                self.assertTrue(os.path.isfile(os.path.join(opt, "server/dvserver.py")))
                with open(os.path.join(opt, "machine")) as f:
                    self.assertEqual(m.name + "\n", f.read())
                with open(os.path.join(opt, "traits")) as f:
                    self.assertEqual(list(m.traits), f.read().split())
                generator = os.path.exists(
                    os.path.join(root, "lib/systemd/system-generators/systemd-sysv-generator"))
                self.assertEqual(m.name != "systemd-nosysv", generator)
                link = os.path.join(root, "etc/systemd/system/multi-user.target.wants/vmcheck.service")
                with open(os.path.join(root, "etc/inittab")) as f:
                    inittab = f.read()
                if m.hook == "systemd":
                    self.assertEqual("/etc/systemd/system/vmcheck.service", os.readlink(link))
                    self.assertEqual("l2:2:wait:/etc/init.d/rc 2\n", inittab)
                else:
                    self.assertFalse(os.path.lexists(link))
                    # After the run level's own lines, so that it runs once they ended.
                    self.assertEqual("l2:2:wait:/etc/init.d/rc 2\n" + machines.DRIVER_INITTAB, inittab)

    def test_roothome_moves_root_behind_a_relative_link(self):
        m = machines.BY_NAME["roothome"]
        root = self.fake_root(m)
        machines.prepare_root(m, root, self.files)
        self.assertEqual("var/roothome", os.readlink(os.path.join(root, "root")))
        with open(os.path.join(root, "var/roothome/.profile")) as f:
            self.assertEqual("profile", f.read())
        other = self.fake_root(machines.BY_NAME["systemd"])
        machines.prepare_root(machines.BY_NAME["systemd"], other, self.files)
        self.assertFalse(os.path.islink(os.path.join(other, "root")))
        self.assertFalse(os.path.exists(os.path.join(other, "var/roothome")))

    def test_selinux_machine_boots_enforcing_and_no_other_does(self):
        for m in machines.MACHINES:
            with self.subTest(m.name):
                root = self.fake_root(m)
                machines.prepare_root(m, root, self.files)
                config = os.path.join(root, "etc/selinux/config")
                if "selinux" in m.traits:
                    with open(config) as f:
                        self.assertIn("SELINUX=enforcing\n", f.read())
                    self.assertEqual("security=selinux enforcing=1",
                                     machines.kernel_args(m))
                else:
                    self.assertFalse(os.path.exists(config))
                    self.assertEqual("", machines.kernel_args(m))

    def test_an_unknown_trait_is_refused(self):
        m = machines.BY_NAME["systemd"]._replace(traits=("selinx",))
        with self.assertRaises(ValueError):
            machines.prepare_root(m, self.fake_root(m), self.files)

    def test_root_builds_use_the_suites_mirrors_and_apt_options(self):
        commands = []

        def record(args, log, **kw):
            commands.append(args)
            with open(args[args.index(m.suite) + 1], "w") as f:
                f.write("tar")
            return True

        real_run = machines.run
        machines.run = record
        self.addCleanup(setattr, machines, "run", real_run)
        with open(os.devnull, "w") as log:
            for name in ("systemd", "trixie", "sid"):
                m = machines.BY_NAME[name]
                path = machines.root_tarball(m, os.path.join(self.dir, "cache"), log)
                self.assertTrue(os.path.basename(path).startswith("%s-amd64-" % m.suite), path)
        bookworm, trixie, sid = commands
        self.assertEqual(list(machines.MIRRORS["bookworm"]), bookworm[-3:])
        self.assertIn("deb http://deb.debian.org/debian-security trixie-security main", trixie)
        self.assertEqual(["deb http://deb.debian.org/debian sid main"], sid[-1:])
        self.assertEqual("sid", sid[-3])
        # Lists past their date are accepted for sid alone.
        valid = '--aptopt=Acquire::Check-Valid-Until "false"'
        self.assertIn(valid, sid)
        self.assertNotIn(valid, bookworm + trixie)

    def test_cache_key_follows_the_package_list(self):
        by = machines.BY_NAME
        # The two systemd machines differ only after unpacking: one root.
        self.assertEqual(machines.cache_key(by["systemd"]), machines.cache_key(by["systemd-nosysv"]))
        # So do the machines that differ only in a trait applied to the disk.
        self.assertEqual(machines.cache_key(by["systemd"]), machines.cache_key(by["roothome"]))
        keys = {machines.cache_key(by[n]) for n in ("systemd", "sysvinit", "openrc", "i386",
                                                   "trixie", "sid", "selinux")}
        self.assertEqual(7, len(keys))
        # The suite alone makes a root of its own.
        self.assertNotEqual(machines.cache_key(by["systemd"]),
                            machines.cache_key(by["systemd"]._replace(suite="trixie")))
        more = by["systemd"]._replace(packages=by["systemd"].packages + ("unzip",))
        self.assertNotEqual(machines.cache_key(by["systemd"]), machines.cache_key(more))

    def test_no_root_has_unzip(self):
        for m in machines.MACHINES:
            self.assertNotIn("unzip", machines.COMMON + m.packages, m.name)


class Machine(unittest.TestCase):
    def test_a_root_that_cannot_be_unpacked_fails_the_machine_without_booting(self):
        work = tempfile.mkdtemp(prefix="dv-vm-work-")
        self.addCleanup(shutil.rmtree, work, True)
        m = machines.BY_NAME["sysvinit"]
        os.makedirs(os.path.join(work, "cache"))
        tarball = os.path.join(work, "cache", "%s-%s-%s.tar" % (
            m.suite, m.arch, machines.cache_key(m)))
        with open(tarball, "w") as f:
            f.write("not a tar archive")
        args = boot_matrix.parse_args(["--work", work, "--build", work])
        accel = boot_matrix.Accel("tcg")
        out = boot_matrix.run_machine(m, args, accel, {machines.cache_key(m): threading.Lock()})
        self.assertFalse(out.passed)
        self.assertEqual(1, len(out.problems), out.problems)
        self.assertIn("the disk could not be made", out.problems[0])
        self.assertEqual(0, out.boots)
        self.assertFalse(os.path.exists(os.path.join(work, m.name, "disk.img")))


class Order(unittest.TestCase):
    def test_machines_of_one_root_do_not_start_together(self):
        order = [m.name for m in boot_matrix.run_order(list(machines.MACHINES))]
        self.assertEqual(sorted(machines.BY_NAME), sorted(order))
        keys = [machines.cache_key(machines.BY_NAME[n]) for n in order]
        distinct = len(set(keys))
        # Every root's first machine comes before any second one of a root.
        self.assertEqual(distinct, len(set(keys[:distinct])))
        self.assertEqual(["systemd", "sysvinit"], order[:2])


class StandIn(unittest.TestCase):
    """qemu replaced by a shell script."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dv-vm-qemu-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.log = open(os.path.join(self.dir, "log"), "w+")
        self.addCleanup(self.log.close)

    def emulator(self, body):
        path = os.path.join(self.dir, "fake-qemu")
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho $$ > %s/pid\n%s\n" % (self.dir, body))
        os.chmod(path, 0o755)
        return path

    def pid_alive(self):
        with open(os.path.join(self.dir, "pid")) as f:
            pid = int(f.read())
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        return True

    def test_a_machine_over_its_time_limit_is_ended(self):
        fake = self.emulator("exec sleep 600")
        with open(os.path.join(self.dir, "results-1.log"), "w") as f:
            f.write("VMRESULT step=done ok\n")     # an earlier run's reports
        started = time.monotonic()
        b = qemu.boot(fake, "disk", "kernel", "initrd", self.dir, 1, False, self.log)
        self.assertTrue(b.timed_out)
        self.assertIsNone(b.status)
        self.assertLess(time.monotonic() - started, 30)
        self.assertFalse(self.pid_alive())
        self.assertEqual([], results.parse(b.results_text()))
        self.log.seek(0)
        self.assertIn("ended at the time limit of 1 s", self.log.read())

    # A stand-in guest: boot n (counted in a file) writes the n-th entry of
    # its script to the reports' port (the second -serial file:) and exits.
    def scripted_guest(self, boots):
        script = os.path.join(self.dir, "boots")
        with open(script, "w") as f:
            f.write("\n".join(boots) + "\n")
        return self.emulator(
            'c=%s/count; n=$(($(cat $c 2>/dev/null || echo 0) + 1)); echo $n > $c\n'
            'k=0; for a in "$@"; do case $a in file:*) k=$((k+1)); [ $k = 2 ] && '
            'sed -n "${n}p" %s | tr "|" "\\n" > "${a#file:}";; esac; done; exit 0'
            % (self.dir, script))

    def test_boots_again_only_when_the_guest_asked_for_it(self):
        reboot = "VMRESULT step=install ok|VMNOTE rebooting into phase installed"
        cases = [
            ("three boots to the end",
             [reboot, "VMRESULT step=uninstall ok|VMNOTE rebooting into phase removed",
              "VMRESULT step=done ok", "VMRESULT step=never ok"], 3,
             ["install", "uninstall", "done"]),
            ("a boot that ends without the note (a crash) is the last",
             [reboot, "VMRESULT step=uninstall ok", "VMRESULT step=never ok"], 2,
             ["install", "uninstall"]),
            ("a guest that always reboots stops at the boot limit",
             [reboot] * 6, 5, ["install"] * 5),
        ]
        for what, boots, count, steps in cases:
            with self.subTest(what):
                if os.path.exists(os.path.join(self.dir, "count")):
                    os.unlink(os.path.join(self.dir, "count"))
                b = qemu.boot(self.scripted_guest(boots), "disk", "kernel", "initrd", self.dir,
                              60, False, self.log)
                self.assertFalse(b.timed_out)
                self.assertEqual(0, b.status)
                self.assertEqual(count, b.boots)
                self.assertEqual(steps, [r.step for r in results.parse(b.results_text())])

    @unittest.skipUnless(os.access("/dev/kvm", os.R_OK | os.W_OK), "no /dev/kvm")
    def test_kvm_probe(self):
        cases = [
            ("a kernel that runs and panics", 'for a in "$@"; do case $a in file:*) '
             'echo "Kernel panic - not syncing" > "${a#file:}";; esac; done; exit 0', True),
            ("a kernel that hangs after the firmware", "exec sleep 600", False),
            ("qemu that exits without the kernel's messages", "exit 1", False),
        ]
        for what, body, boots in cases:
            with self.subTest(what):
                fake = self.emulator(body)
                self.assertEqual(boots, qemu.kvm_boots(fake, "kernel", self.dir, self.log, limit=2))
                self.assertFalse(self.pid_alive())


if __name__ == "__main__":
    unittest.main()
