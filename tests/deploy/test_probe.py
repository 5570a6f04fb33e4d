#!/usr/bin/python3
"""Tests of the Ansible role's check of a host (roles/diroverizo/files/probe.sh):
what it prints for each state of an installation under each init system,
with stand-in systemctl and rc-service programs first on PATH.

Run inside scripts/sandbox.sh (CTest does so): the installation's places
(/root, /etc/init.d, /etc/systemd/system, /run) are the sandbox's own.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("DV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from test_wizard_e2e import in_sandbox  # noqa: E402
PROBE = os.path.join(SOURCE, "deploy", "ansible", "roles", "diroverizo", "files", "probe.sh")

PROGRAM = "/root/KVO/ZEZiduzude"
SETTINGS = "/root/KVO/com.kvo.connect.service"
LOG = "/root/KVO/KVO/diroverizo_installer.log"
UNIT = "/etc/systemd/system/diroverizo.service"
OPENRC = "/etc/init.d/diroverizo"
SYSV = "/etc/init.d/KVOScript"
PID_FILE = "/run/ZEZiduzude.pid"


class Probe(unittest.TestCase):
    def setUp(self):
        if not in_sandbox():
            self.skipTest("not inside scripts/sandbox.sh")
        self.tools = tempfile.mkdtemp(prefix="dv-probe-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        self.procs = []
        self.addCleanup(self.end_processes)
        self.addCleanup(self.empty)

    def end_processes(self):
        for p in self.procs:
            p.kill()
            p.wait()

    def empty(self):
        for path in (PROGRAM, SETTINGS, LOG, UNIT, OPENRC, SYSV, PID_FILE):
            if os.path.lexists(path):
                os.unlink(path)
        shutil.rmtree("/root/KVO", True)
        shutil.rmtree("/run/systemd", True)

    def put(self, path, text="x\n"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def tool(self, name, status):
        """A stand-in for name that exits with status."""
        self.put(os.path.join(self.tools, name), "#!/bin/sh\nexit %d\n" % status)
        os.chmod(os.path.join(self.tools, name), 0o755)

    def service(self, name="ZEZiduzude"):
        """A live process of that name; its process id."""
        program = os.path.join(self.tools, name)
        shutil.copy("/bin/sleep", program)
        p = subprocess.Popen([program, "60"])
        self.procs.append(p)
        return p.pid

    def ended(self):
        p = subprocess.Popen(["true"])
        p.wait()
        return p.pid

    def probe(self):
        env = dict(os.environ, PATH=self.tools + ":" + os.environ["PATH"])
        p = subprocess.run(["sh", PROBE], capture_output=True, text=True, env=env, timeout=30)
        self.assertEqual(0, p.returncode, p.stderr)
        self.assertEqual("", p.stderr)
        return p.stdout

    def test_states_under_each_init_system(self):
        def installed():
            self.put(PROGRAM)
            self.put(SETTINGS)

        def systemd(active):
            os.makedirs("/run/systemd/system", exist_ok=True)
            self.put(UNIT)
            self.tool("systemctl", 0 if active else 3)

        def openrc(started):
            self.put(OPENRC)
            self.tool("rc-service", 0 if started else 3)

        def sysv(pid):
            self.put(SYSV)
            self.put(PID_FILE, "%s\n" % pid)

        cases = [
            ("nothing", lambda: None, "absent"),
            ("a failed run's log alone", lambda: self.put(LOG), "absent"),
            ("systemd, active", lambda: (installed(), systemd(True)), "running"),
            ("systemd, inactive", lambda: (installed(), systemd(False)), "stopped"),
            ("systemd unit, systemd not running", lambda: (installed(), self.put(UNIT),
                                                           self.tool("systemctl", 0)), "stopped"),
            ("systemd, active, no settings", lambda: (self.put(PROGRAM), systemd(True)), "stopped"),
            ("OpenRC, started", lambda: (installed(), openrc(True)), "running"),
            ("OpenRC, stopped", lambda: (installed(), openrc(False)), "stopped"),
            ("SysV, live service", lambda: (installed(), sysv(self.service())), "running"),
            ("SysV, ended process", lambda: (installed(), sysv(self.ended())), "stopped"),
            ("SysV, another program's process",
             lambda: (installed(), sysv(self.service("other"))), "stopped"),
            ("SysV, no process-id file", lambda: (installed(), self.put(SYSV)), "stopped"),
            ("SysV, process-id file not a number",
             lambda: (installed(), sysv("1; echo running")), "stopped"),
            ("program and settings, no registration", installed, "stopped"),
            ("SysV script alone", lambda: self.put(SYSV), "stopped"),
        ]
        for name, make, expected in cases:
            with self.subTest(name):
                self.empty()
                for t in ("systemctl", "rc-service"):
                    if os.path.exists(os.path.join(self.tools, t)):
                        os.unlink(os.path.join(self.tools, t))
                make()
                self.assertEqual(expected + "\n", self.probe())
                self.end_processes()
                self.procs = []


if __name__ == "__main__":
    unittest.main()
