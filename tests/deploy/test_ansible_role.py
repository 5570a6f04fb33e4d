#!/usr/bin/python3
"""Tests of the Ansible role deploy/ansible/roles/diroverizo with Debian's
ansible-core: the example playbook deploy/ansible/playbook.yml, run over SSH
against hosts of a test fleet (fleet.py: network namespaces, each with its
own mounts and sshd) and the reference server in the fleet's own network.

Environment: DV_INSTALLER (the built installer), DV_SERVICE_PACKAGE (the
service package), DV_SOURCE_DIR (the source tree). Must run as root.

  python3 test_ansible_role.py [TestClass]
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import fleet  # noqa: E402
from cmdline_watch import CmdlineWatch  # noqa: E402

SOURCE = fleet.SOURCE
INSTALLER = os.environ.get("DV_INSTALLER", "")
PACKAGE = os.environ.get("DV_SERVICE_PACKAGE", "")
ANSIBLE = os.path.join(SOURCE, "deploy", "ansible")
PLAYBOOK = os.path.join(ANSIBLE, "playbook.yml")
ROLE = os.path.join(ANSIBLE, "roles", "diroverizo")
PASSWORD = "fleet-Pw-4711"
RECAP = re.compile(r"^(\S+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                   re.M)


def machine_state():
    """What the machine's own installation places hold (must not change)."""
    state = {"/root/KVO": os.path.lexists("/root/KVO"),
             "/var/log/diroverizo_uninstall.log": os.path.lexists("/var/log/diroverizo_uninstall.log"),
             "/run/diroverizo-setup.lock": os.path.lexists("/run/diroverizo-setup.lock")}
    for folder in ["/etc/init.d", "/etc/systemd/system"] + glob.glob("/etc/rc?.d"):
        if os.path.isdir(folder):
            state[folder] = sorted(os.listdir(folder))
    return state


class StatusNames(unittest.TestCase):
    """The role names the installer's statuses as the installer's own log does."""

    def installer_names(self):
        with open(os.path.join(SOURCE, "installer", "unattended_status.h")) as f:
            values = dict((name, int(value)) for name, value in
                          re.findall(r"^\s*(kUa\w+)\s*=\s*(\d+)", f.read(), re.M))
        with open(os.path.join(SOURCE, "installer", "unattended_status.cpp")) as f:
            pairs = re.findall(r"\{(kUa\w+),\s*\"([^\"]+)\"\}", f.read())
        self.assertTrue(values and pairs)
        return {values[name]: text for name, text in pairs}

    def test_role_table_matches_the_installer(self):
        import yaml
        with open(os.path.join(ROLE, "vars", "main.yml")) as f:
            role = yaml.safe_load(f)["diroverizo_status_names"]
        self.assertEqual(self.installer_names(), role)


class Lint(unittest.TestCase):
    def test_ansible_lint_passes_on_the_role_and_the_example(self):
        home = tempfile.mkdtemp(prefix="dv-lint-")
        self.addCleanup(shutil.rmtree, home, True)
        p = subprocess.run(["ansible-lint", "--offline", "--nocolor"], cwd=ANSIBLE,
                           capture_output=True, text=True, env=dict(os.environ, HOME=home),
                           timeout=300)
        self.assertEqual(0, p.returncode, p.stdout + p.stderr)


class Rollout(unittest.TestCase):
    """The example playbook against three hosts: present (one with a wrong
    password), again, check mode, reinstalled, absent."""

    HOSTS = 3

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root (network namespaces)")
        for path in (INSTALLER, PACKAGE):
            if not os.path.exists(path):
                raise unittest.SkipTest("missing %s" % path)
        cls.machine_before = machine_state()
        cls.work = tempfile.mkdtemp(prefix="dv-fleet-")
        cls.fleet = fleet.Fleet(cls.work, cls.HOSTS)
        try:
            cls.fleet.start()
            cls.fleet.start_server(INSTALLER, PACKAGE)
            ids = cls.fleet.add_user("it-dept", PASSWORD)
            cls.installer = cls.fleet.stamped_installer(
                ids["owner_id"], os.path.join(cls.work, "diroverizo-setup-x86_64"))
        except BaseException:
            cls.fleet.stop()
            shutil.rmtree(cls.work, True)
            raise
        cls.inventory = cls.make_inventory()
        cls.runs = 0

    @classmethod
    def tearDownClass(cls):
        cls.fleet.stop()
        if os.environ.get("DV_KEEP_FLEET_WORK") != "1":
            shutil.rmtree(cls.work, True)

    @classmethod
    def make_inventory(cls):
        """The test's inventory beside the example one: the same variables,
        the password from a vault encrypted here."""
        inv = os.path.join(cls.work, "inventory")
        group = os.path.join(inv, "group_vars", "desktops")
        os.makedirs(group)
        os.makedirs(os.path.join(inv, "host_vars"))
        key = os.path.join(cls.fleet.keys, "client")
        with open(os.path.join(inv, "hosts"), "w") as f:
            f.write("\n".join(fleet.inventory_lines(cls.fleet.hosts, key)) + "\n")
        with open(os.path.join(group, "vars.yml"), "w") as f:
            f.write("diroverizo_installer:\n  x86_64: %s\n" % cls.installer +
                    "diroverizo_user: it-dept\n"
                    "diroverizo_password: \"{{ vault_diroverizo_password }}\"\n")
        cls.vault_key = os.path.join(cls.work, "vault-key")
        with open(cls.vault_key, "w") as f:
            f.write("vault-key-for-the-test\n")
        vault = os.path.join(group, "vault.yml")
        with open(vault, "w") as f:
            f.write("vault_diroverizo_password: %s\n" % PASSWORD)
        subprocess.run(["ansible-vault", "encrypt", "--vault-password-file", cls.vault_key, vault],
                       check=True, capture_output=True, env=fleet.ansible_env(cls.work))
        with open(vault) as f:
            assert PASSWORD not in f.read()
        return inv

    def playbook(self, *extra):
        """Runs the example playbook from the lan; (exit status, output, recap by host)."""
        type(self).runs += 1
        started = time.monotonic()
        p = subprocess.run(
            self.fleet.in_lan("ansible-playbook", "-i", self.inventory, "--vault-password-file",
                              self.vault_key, "--forks", "10", PLAYBOOK, *extra),
            capture_output=True, text=True, env=fleet.ansible_env(self.work), timeout=300)
        output = p.stdout + p.stderr
        with open(os.path.join(self.work, "run-%d.txt" % self.runs), "w") as f:
            f.write(" ".join(extra) + "\n" + output)
            f.write("\n%.1f s\n" % (time.monotonic() - started))
        recap = {m[0]: {"ok": int(m[1]), "changed": int(m[2]), "unreachable": int(m[3]),
                        "failed": int(m[4])} for m in RECAP.findall(output)}
        self.assertNotIn(PASSWORD, output)
        return p.returncode, output, recap

    def host(self, name):
        return next(h for h in self.fleet.hosts if h.name == name)

    def computers(self):
        out = self.fleet.server_command("show", "--login", "it-dept", "--json")
        return [r for r in json.loads(out) if r["kind"] == "computer"]

    def assert_running(self, host):
        self.assertTrue(host.exists("/root/KVO/ZEZiduzude"), host.name)
        self.assertTrue(host.exists("/root/KVO/com.kvo.connect.service"), host.name)
        self.assertTrue(host.exists("/etc/init.d/KVOScript"), host.name)
        pid = int(host.read("/var/run/ZEZiduzude.pid"))
        self.assertEqual([pid], host.service_pids(), host.name)

    def assert_clean(self, host, removed=True):
        self.assertFalse(host.exists("/root/KVO"), host.name)
        self.assertEqual([], host.listdir("/etc/init.d"), host.name)
        self.assertEqual([], glob.glob(host.path("/etc/rc?.d/*KVOScript")), host.name)
        self.assertEqual([], host.service_pids(), host.name)
        self.assertEqual(removed, host.exists("/var/log/diroverizo_uninstall.log"), host.name)

    def assert_no_copy_left(self):
        for host in self.fleet.hosts:
            self.assertEqual([], glob.glob(host.path("/tmp/diroverizo.*")), host.name)

    def settings_key(self, host):
        return re.search(r"<key>Key</key>\s*<string>(\d+)</string>",
                         host.read("/root/KVO/com.kvo.connect.service")).group(1)

    def test_fleet_roll_out_and_removal(self):
        h1, h2, h3 = (self.host(n) for n in ("host01", "host02", "host03"))
        wrong = os.path.join(self.inventory, "host_vars", "host03.yml")

        # present, host03 with a wrong password: it alone fails, by name.
        with open(wrong, "w") as f:
            f.write("diroverizo_password: not-the-password\n")
        rc, out, recap = self.playbook()
        self.assertEqual(2, rc, out)
        self.assertEqual({"host01", "host02", "host03"}, set(recap), out)
        for name in ("host01", "host02"):
            self.assertGreater(recap[name]["changed"], 0, out)
            self.assertEqual(0, recap[name]["failed"], out)
        self.assertEqual(1, recap["host03"]["failed"], out)
        failure = re.search(r"^fatal: \[host03\].*$", out, re.M)
        self.assertIsNotNone(failure, out)
        self.assertIn("exited with status 7 (login refused): diroverizo-setup: login refused",
                      failure.group(0))
        self.assertIn("/root/KVO/KVO/diroverizo_installer.log", failure.group(0))
        self.assertNotIn("not-the-password", out)
        self.assertNotIn("fatal: [host01]", out)
        self.assertNotIn("fatal: [host02]", out)
        self.assert_running(h1)
        self.assert_running(h2)
        self.assertFalse(h3.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual([], h3.listdir("/etc/init.d"))
        self.assert_no_copy_left()
        computers = self.computers()
        self.assertEqual(["host01", "host02"], sorted(c["name"] for c in computers), computers)
        keys = {c["name"]: str(c["id"]) for c in computers}
        self.assertEqual(keys["host01"], self.settings_key(h1))
        self.assertEqual(keys["host02"], self.settings_key(h2))

        # Check mode with the right password: host03 would change, nothing does.
        os.unlink(wrong)
        rc, out, recap = self.playbook("--check")
        self.assertEqual(0, rc, out)
        self.assertEqual([0, 0, 1], [recap[n]["changed"] for n in ("host01", "host02", "host03")],
                         out)
        self.assertIn("DIRoverizo would be installed (found: absent)", out)
        self.assertFalse(h3.exists("/root/KVO/ZEZiduzude"))
        self.assertEqual(2, len(self.computers()))

        # present again: host03 now, the others untouched. Verbose: the
        # task results are printed, the password still is not.
        rc, out, recap = self.playbook("-vv")
        self.assertEqual(0, rc, out)
        self.assertEqual([0, 0], [recap[n]["changed"] for n in ("host01", "host02")], out)
        self.assertGreater(recap["host03"]["changed"], 0, out)
        self.assert_running(h3)

        # And again: nothing changes anywhere; each computer registered once.
        pids = {h.name: h.service_pids() for h in (h1, h2, h3)}
        rc, out, recap = self.playbook()
        self.assertEqual(0, rc, out)
        self.assertEqual({n: 0 for n in ("host01", "host02", "host03")},
                         {n: r["changed"] for n, r in recap.items()}, out)
        self.assertEqual(pids, {h.name: h.service_pids() for h in (h1, h2, h3)})
        computers = self.computers()
        self.assertEqual(["host01", "host02", "host03"], sorted(c["name"] for c in computers))
        self.assertTrue(all(c["removed"] is None for c in computers), computers)

        # A stopped service is installed anew by present.
        h2.run("kill", str(h2.service_pids()[0]))
        rc, out, recap = self.playbook("--limit", "host02")
        self.assertEqual(0, rc, out)
        self.assertGreater(recap["host02"]["changed"], 0, out)
        self.assert_running(h2)

        # reinstalled on host01 (--replace): installed anew, the service
        # restarted; the server keeps the computer (the same machine).
        old_key, old_pids = self.settings_key(h1), h1.service_pids()
        rc, out, recap = self.playbook("--limit", "host01", "-e", "diroverizo_state=reinstalled")
        self.assertEqual(0, rc, out)
        self.assertGreater(recap["host01"]["changed"], 0, out)
        self.assert_running(h1)
        self.assertNotEqual(old_pids, h1.service_pids())
        self.assertEqual(old_key, self.settings_key(h1))
        with open(os.path.join(self.work, "server.log")) as f:
            self.assertEqual(2, f.read().count("computer %s registered" % old_key))
        computers = self.computers()
        self.assertEqual(["host01", "host02", "host03"], sorted(c["name"] for c in computers))
        self.assertTrue(all(c["removed"] is None for c in computers), computers)
        self.assert_no_copy_left()

        # absent in check mode: would remove everywhere, removes nothing.
        rc, out, recap = self.playbook("--check", "-e", "diroverizo_state=absent")
        self.assertEqual(0, rc, out)
        self.assertEqual({n: 1 for n in ("host01", "host02", "host03")},
                         {n: r["changed"] for n, r in recap.items()}, out)
        for h in (h1, h2, h3):
            self.assert_running(h)

        # absent: every host clean, the server told about every computer.
        live = [str(c["id"]) for c in self.computers() if c["removed"] is None]
        self.assertEqual(3, len(live))
        rc, out, recap = self.playbook("-e", "diroverizo_state=absent")
        self.assertEqual(0, rc, out)
        for name in ("host01", "host02", "host03"):
            self.assertGreater(recap[name]["changed"], 0, out)
        for h in (h1, h2, h3):
            self.assert_clean(h)
        by_id = {str(c["id"]): c for c in self.computers()}
        self.assertTrue(all(by_id[i]["removed"] is not None for i in live), by_id)
        self.assert_no_copy_left()

        # A proxy with its credentials (diroverizo_proxy, from the
        # inventory): while the role runs, no process's command line on the
        # controller or the host holds its password; the installer got the
        # proxy (unreachable here: status 18) through its private file.
        proxy_password = "Prx7-fleet-secret"
        proxy_vars = os.path.join(self.inventory, "host_vars", "host01.yml")
        with open(proxy_vars, "w") as f:
            f.write("diroverizo_proxy: http://alice:%s@127.0.0.1:9\n" % proxy_password)
        try:
            with CmdlineWatch([proxy_password]) as watch:
                rc, out, recap = self.playbook("--limit", "host01")
        finally:
            os.unlink(proxy_vars)
        self.assertEqual(2, rc, out)
        self.assertEqual([], watch.leaks)
        self.assertTrue(watch.seen(b"--proxy-file\0"), "the watch saw the installer run")
        failure = re.search(r"^fatal: \[host01\].*$", out, re.M)
        self.assertIsNotNone(failure, out)
        self.assertIn("exited with status 18 (proxy refused)", failure.group(0))
        self.assertNotIn(proxy_password, out)
        self.assertFalse(h1.exists("/root/KVO/ZEZiduzude"))
        self.assert_no_copy_left()

        # absent again: nothing to do.
        rc, out, recap = self.playbook("-e", "diroverizo_state=absent")
        self.assertEqual(0, rc, out)
        self.assertEqual({n: 0 for n in ("host01", "host02", "host03")},
                         {n: r["changed"] for n, r in recap.items()}, out)

        # The server gone: each host fails alone with that status's name.
        self.fleet.stop_server()
        rc, out, recap = self.playbook("--limit", "host01:host02")
        self.assertEqual(2, rc, out)
        self.assertEqual([1, 1], [recap[n]["failed"] for n in ("host01", "host02")], out)
        for name in ("host01", "host02"):
            failure = re.search(r"^fatal: \[%s\].*$" % name, out, re.M)
            self.assertIsNotNone(failure, out)
            self.assertIn("exited with status 13 (no answer from the server): diroverizo-setup: "
                          "the DIRoverizo server did not answer the login", failure.group(0))
        self.assertFalse(h1.exists("/root/KVO/ZEZiduzude"))
        self.assert_no_copy_left()

        self.assertEqual(self.machine_before, machine_state())


if __name__ == "__main__":
    unittest.main()
