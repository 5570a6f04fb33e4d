#!/usr/bin/python3
"""Roll-out benchmark of the Ansible role deploy/ansible/roles/diroverizo:
the example playbook installs DIRoverizo on N test hosts (default 20) with
--forks F (default 10), against the same hosts installed one by one: the
playbook with --forks 1, and a hand-written loop that copies the installer
with scp and runs it with ssh, host after host. Between the runs the
playbook removes everything again (diroverizo_state=absent, --forks F),
which is timed too.

The hosts are those of the role's tests (tests/deploy/fleet.py: network
namespaces with their own mounts and sshd, the reference server in their
network). Must run as root. Not a timed test: run it by hand, e.g.

  python3 bench/deploy/rollout_bench.py \\
      --installer build/normal/installer/diroverizo-setup \\
      --package build/normal/tools/service/service-package.zip
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "deploy"))
import fleet  # noqa: E402

PLAYBOOK = os.path.join(SOURCE, "deploy", "ansible", "playbook.yml")
PASSWORD = "bench-Pw-4711"
RECAP = re.compile(r"^(\S+)\s+:\s+ok=\d+\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)", re.M)


class Bench:
    def __init__(self, work, count, installer, package):
        self.work = work
        self.fleet = fleet.Fleet(work, count)
        self.fleet.start()
        self.fleet.start_server(installer, package)
        owner = self.fleet.add_user("bench", PASSWORD)["owner_id"]
        self.installer = self.fleet.stamped_installer(owner, os.path.join(work, "diroverizo-setup"))
        self.key = os.path.join(self.fleet.keys, "client")
        inv = os.path.join(work, "inventory")
        os.makedirs(os.path.join(inv, "group_vars", "desktops"))
        with open(os.path.join(inv, "hosts"), "w") as f:
            f.write("\n".join(fleet.inventory_lines(self.fleet.hosts, self.key)) + "\n")
        with open(os.path.join(inv, "group_vars", "desktops", "vars.yml"), "w") as f:
            f.write("diroverizo_installer: %s\ndiroverizo_user: bench\n" % self.installer)
        self.password_vars = os.path.join(work, "password.yml")
        with open(self.password_vars, "w") as f:
            f.write("diroverizo_password: %s\n" % PASSWORD)
        os.chmod(self.password_vars, 0o600)
        self.inventory = inv
        self.env = fleet.ansible_env(work)

    def playbook(self, forks, state):
        started = time.monotonic()
        p = subprocess.run(self.fleet.in_lan(
            "ansible-playbook", "-i", self.inventory, "--forks", str(forks),
            "-e", "@" + self.password_vars, "-e", "diroverizo_state=" + state, PLAYBOOK),
            capture_output=True, text=True, env=self.env)
        elapsed = time.monotonic() - started
        recap = RECAP.findall(p.stdout)
        changed = sum(1 for r in recap if int(r[1]) > 0)
        if p.returncode != 0 or len(recap) != len(self.fleet.hosts) or \
                any(int(r[2]) or int(r[3]) for r in recap) or changed != len(self.fleet.hosts):
            raise SystemExit("the %s run with --forks %d failed:\n%s%s" %
                             (state, forks, p.stdout[-4000:], p.stderr[-2000:]))
        return elapsed

    def ssh_loop(self):
        """Host after host: scp the installer, run it with the password on
        standard input, remove the copy."""
        opts = ["-i", self.key, "-o", "UserKnownHostsFile=/dev/null", "-o",
                "StrictHostKeyChecking=no", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes"]
        started = time.monotonic()
        for h in self.fleet.hosts:
            target = "root@" + h.address
            subprocess.run(self.fleet.in_lan("ssh", *opts, target, "mkdir -m 700 /tmp/dv-loop"),
                           check=True)
            subprocess.run(self.fleet.in_lan("scp", "-q", *opts, self.installer,
                                             target + ":/tmp/dv-loop/diroverizo-setup"), check=True)
            p = subprocess.run(self.fleet.in_lan(
                "ssh", *opts, target,
                "/tmp/dv-loop/diroverizo-setup --unattended --accept-license --user bench "
                "--password-file - --computer %s; s=$?; rm -rf /tmp/dv-loop; exit $s" % h.name),
                input=PASSWORD + "\n", capture_output=True, text=True)
            if p.returncode != 0:
                raise SystemExit("%s: the installer exited with %d: %s" %
                                 (h.name, p.returncode, p.stderr))
        return time.monotonic() - started

    def stop(self):
        self.fleet.stop()


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(step):
    """(wall seconds, CPU seconds of the controller's side) of step()."""
    cpu = children_cpu()
    wall = step()
    return wall, children_cpu() - cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--package", required=True)
    ap.add_argument("--hosts", type=int, default=20)
    ap.add_argument("--forks", type=int, default=10)
    args = ap.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("rollout_bench: must run as root (network namespaces)")
    work = tempfile.mkdtemp(prefix="dv-rollout-bench-")
    bench = None
    try:
        bench = Bench(work, args.hosts, os.path.abspath(args.installer),
                      os.path.abspath(args.package))
        n = args.hosts
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        rows = []
        parallel = timed(lambda: bench.playbook(args.forks, "present"))
        rows.append(("playbook, --forks %d" % args.forks, parallel))
        removal = timed(lambda: bench.playbook(args.forks, "absent"))
        rows.append(("playbook, --forks 1", timed(lambda: bench.playbook(1, "present"))))
        bench.playbook(args.forks, "absent")
        rows.append(("scp + ssh, host after host", timed(bench.ssh_loop)))
        bench.playbook(args.forks, "absent")
        print("%d hosts, installation (present on clean hosts); load average before: %s" %
              (n, load))
        print("| way | wall s | s per host | ratio to --forks %d | controller CPU s per host |" %
              args.forks)
        print("|---|---|---|---|---|")
        for name, (t, cpu) in rows:
            print("| %s | %.1f | %.2f | %.2f | %.2f |" % (name, t, t / n, t / parallel[0], cpu / n))
        print("removal (absent, --forks %d): %.1f s wall, %.2f s per host, controller CPU %.2f s "
              "per host" % (args.forks, removal[0], removal[0] / n, removal[1] / n))
    finally:
        if bench:
            bench.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
