"""A watcher of every process's command line while a run goes on: what any
local user could read in `ps` or /proc/<pid>/cmdline.

    with CmdlineWatch([b"Prx7secret"]) as watch:
        ... the run ...
    assert watch.leaks == [], watch.leaks
    assert watch.seen(b"pkexec")      # it did watch while pkexec ran

A thread reads /proc/*/cmdline of all processes over and over (no pause
between rounds) until the block ends; `leaks` lists (pid, words) of each
process whose command line held one of the secrets, `commands` every
command line seen once.
"""

import os
import threading


class CmdlineWatch:
    def __init__(self, secrets):
        self.secrets = [s.encode() if isinstance(s, str) else s for s in secrets]
        self.leaks = []
        self.commands = set()
        self.rounds = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        own = str(os.getpid())
        while not self._stop.is_set():
            try:
                pids = [p for p in os.listdir("/proc") if p.isdigit() and p != own]
            except OSError:
                continue
            for pid in pids:
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        line = f.read()
                except OSError:
                    continue
                if not line:
                    continue
                if line not in self.commands:
                    self.commands.add(line)
                    if any(s in line for s in self.secrets):
                        self.leaks.append((int(pid), line.split(b"\0")))
            self.rounds += 1

    def seen(self, word):
        """True when some command line seen held `word` (bytes or str)."""
        word = word.encode() if isinstance(word, str) else word
        return any(word in line for line in self.commands)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)
        return False
