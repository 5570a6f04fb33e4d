"""A fleet of test hosts for the Ansible role: network namespaces that the
fleet makes and removes, on a private network of their own.

  lan namespace    a bridge with 10.231.0.1/24, where the controller
                   (ansible-playbook) and the reference server run
  host namespaces  10.231.0.11, .12, ... on a veth whose other end is on
                   the bridge; each runs fleet_host.sh in its own mount and
                   PID namespaces: its own /root, /run, /tmp, /var/log,
                   /etc/init.d, /etc/rc?.d, /etc/systemd/system, and its own
                   sshd on port 22 that lets the fleet's key in as root

No address is given to the machine's own network namespace and nothing is
routed out of the lan: every packet stays between the fleet's namespaces.
A host's files and processes are seen from outside through
/proc/<host's first process>/root, which shows that process's mounts.

Must run as root. Use as a context manager; stop() removes every namespace
and ends every process that the fleet started.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("DV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
HOST_SCRIPT = os.path.join(HERE, "fleet_host.sh")
SERVER = os.path.join(SOURCE, "server", "dvserver.py")
NET = "10.231.0"
LAN_ADDRESS = NET + ".1"
SERVER_PORT = 8080


def run(*args, **kwargs):
    return subprocess.run(list(args), check=True, **kwargs)


class FleetError(Exception):
    pass


class Host:
    def __init__(self, name, netns, address, proc):
        self.name = name
        self.netns = netns
        self.address = address
        self.proc = proc      # unshare, in the host's network namespace
        self.init_pid = None  # the host's first process (its sshd)

    def path(self, path):
        """path as this host sees it. An absolute link on the way would be
        followed outside the host: /var/run (a link to /run) is taken here."""
        if path.startswith("/var/run/") and os.path.islink("/var/run"):
            path = os.path.join(os.readlink("/var/run"), path[len("/var/run/"):])
        return "/proc/%d/root%s" % (self.init_pid, path)

    def exists(self, path):
        return os.path.lexists(self.path(path))

    def read(self, path):
        with open(self.path(path)) as f:
            return f.read()

    def listdir(self, path):
        return sorted(os.listdir(self.path(path)))

    def run(self, *command):
        """command inside this host's namespaces (mounts, processes, network)."""
        return subprocess.run(["nsenter", "-t", str(self.init_pid), "-m", "-p", "-n", "--"] +
                              list(command), capture_output=True, text=True, timeout=60)

    def service_pids(self):
        """Live processes named ZEZiduzude on this host."""
        return [int(p) for p in self.run("sh", "-c", "for s in /proc/[0-9]*/stat; do "
                                         "read -r l < $s 2>/dev/null || continue; case $l in "
                                         "*'(ZEZiduzude) '[!Z]*) p=${s#/proc/}; echo ${p%/stat};; "
                                         "esac; done").stdout.split()]


class Fleet:
    def __init__(self, work, count, tag=None):
        self.work = work
        self.count = count
        self.tag = tag or "%d" % os.getpid()
        self.lan = "dvlan%s" % self.tag
        self.keys = os.path.join(work, "keys")
        self.hosts = []
        self.server = None
        self.namespaces = []

    # -- the network and the hosts --------------------------------------------
    def start(self):
        os.makedirs(self.keys, exist_ok=True)
        for name in ("host_key", "client"):
            key = os.path.join(self.keys, name)
            if not os.path.exists(key):
                run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "dv-fleet", "-f", key)
        self._netns(self.lan)
        run("ip", "-n", self.lan, "link", "set", "lo", "up")
        run("ip", "-n", self.lan, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", self.lan, "addr", "add", LAN_ADDRESS + "/24", "dev", "br0")
        run("ip", "-n", self.lan, "link", "set", "br0", "up")
        parent_mnt = os.readlink("/proc/self/ns/mnt")
        for i in range(self.count):
            name = "host%02d" % (i + 1)
            netns = "dvh%sx%d" % (self.tag, i + 1)
            address = "%s.%d" % (NET, 11 + i)
            self._netns(netns)
            run("ip", "-n", self.lan, "link", "add", "v%d" % (i + 1), "type", "veth",
                "peer", "name", "eth0", "netns", netns)
            run("ip", "-n", self.lan, "link", "set", "v%d" % (i + 1), "master", "br0", "up")
            run("ip", "-n", netns, "link", "set", "lo", "up")
            run("ip", "-n", netns, "addr", "add", address + "/24", "dev", "eth0")
            run("ip", "-n", netns, "link", "set", "eth0", "up")
            log = open(os.path.join(self.work, "%s-sshd.log" % name), "ab")
            proc = subprocess.Popen(
                ["ip", "netns", "exec", netns, "unshare", "--mount", "--propagation", "private",
                 "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/bash", HOST_SCRIPT,
                 address, self.keys],
                env=dict(os.environ, DV_FLEET_PARENT_MNT_NS=parent_mnt), stdout=log,
                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            log.close()
            self.hosts.append(Host(name, netns, address, proc))
        for host in self.hosts:
            self._wait_sshd(host)
        return self

    def _netns(self, name):
        run("ip", "netns", "add", name)
        self.namespaces.append(name)

    def _wait_sshd(self, host, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if host.proc.poll() is not None:
                raise FleetError("%s: the host ended (status %s), see %s-sshd.log" %
                                 (host.name, host.proc.returncode, host.name))
            children = self._children(host.proc.pid)
            if children:
                host.init_pid = children[0]
                if host.exists("/run/dv-host/sshd.pid"):
                    return
            time.sleep(0.05)
        raise FleetError("%s: sshd did not start on %s" % (host.name, host.address))

    @staticmethod
    def _children(pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    def in_lan(self, *command):
        """command as run from the lan (the controller's place)."""
        return ["ip", "netns", "exec", self.lan] + list(command)

    # -- the reference server -------------------------------------------------
    def start_server(self, installer, package):
        """The reference server in the lan on LAN_ADDRESS:SERVER_PORT."""
        self.db = os.path.join(self.work, "central.db")
        self.origin = "http://%s:%d" % (LAN_ADDRESS, SERVER_PORT)
        self.server = subprocess.Popen(
            self.in_lan(sys.executable, SERVER, "--db", self.db, "--log",
                        os.path.join(self.work, "server.log"), "--address", LAN_ADDRESS,
                        "--port", str(SERVER_PORT), "--installer", installer, "--package",
                        package, "--public-url", self.origin + "/"),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        line = self.server.stdout.readline()
        if not line.startswith("listening on "):
            raise FleetError("the server did not start: %r" % line)

    def stop_server(self):
        if self.server and self.server.poll() is None:
            self.server.kill()
            self.server.wait(timeout=10)

    def server_command(self, *args, stdin=None):
        p = subprocess.run([sys.executable, SERVER, "--db", self.db] + list(args), input=stdin,
                           capture_output=True, text=True)
        if p.returncode != 0:
            raise FleetError("dvserver.py %s: %s" % (args[0], p.stderr))
        return p.stdout

    def add_user(self, login, password):
        out = self.server_command("add-user", "--login", login, "--mail", login + "@example.com",
                                  "--owner-name", login + " owner", stdin=password + "\n")
        return dict(line.split("=") for line in out.split())

    def stamped_installer(self, owner, path):
        """The installer as the owner downloads it from the server."""
        with open(path, "wb") as out:
            run(*self.in_lan(sys.executable, "-c",
                             "import sys, urllib.request; sys.stdout.buffer.write("
                             "urllib.request.urlopen(sys.argv[1], timeout=30).read())",
                             "%s/download/setup?own=%s" % (self.origin, owner)),
                stdout=out)
        os.chmod(path, 0o755)
        return path

    # -- the end ----------------------------------------------------------------
    def stop(self):
        procs = [h.proc for h in self.hosts] + ([self.server] if self.server else [])
        for proc in procs:
            if proc.poll() is None:
                proc.kill()   # unshare --kill-child takes the host's processes along
        for proc in procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.server and self.server.stdout:
            self.server.stdout.close()
        # Whatever else runs in the lan (ssh connection masters of the
        # controller) was started by the fleet's controller.
        if self.lan in self.namespaces:
            pids = subprocess.run(["ip", "netns", "pids", self.lan], capture_output=True,
                                  text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), 9)
                except OSError:
                    pass
        for name in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)
        self.namespaces = []

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()


def inventory_lines(hosts, key):
    """An INI inventory group "desktops" of the hosts, reached as root with key."""
    lines = ["[desktops]"]
    for h in hosts:
        lines.append("%s ansible_host=%s" % (h.name, h.address))
    lines += ["", "[desktops:vars]", "ansible_user=root", "ansible_become=false",
              "ansible_ssh_private_key_file=%s" % key,
              "ansible_python_interpreter=/usr/bin/python3"]
    return lines


def ansible_env(work):
    """The controller's environment: its own home and temporary folders in
    work (never the machine's /root/.ansible), no host key prompts."""
    home = os.path.join(work, "controller-home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "ANSIBLE_HOME": os.path.join(home, ".ansible"),
        "ANSIBLE_LOCAL_TEMP": os.path.join(home, "tmp"),
        "ANSIBLE_SSH_CONTROL_PATH_DIR": os.path.join(home, "cp"),
        "ANSIBLE_HOST_KEY_CHECKING": "False",
        "ANSIBLE_SSH_ARGS": "-o ControlMaster=auto -o ControlPersist=60s "
                            "-o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no "
                            "-o LogLevel=ERROR",
        "ANSIBLE_PIPELINING": "True",
        "ANSIBLE_RETRY_FILES_ENABLED": "False",
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_FORCE_COLOR": "0",
    })
    return env
