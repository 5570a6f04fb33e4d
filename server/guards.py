"""What the account scripts remember between requests, in the server's
memory, shared by its worker threads (each class has its own lock):

* ``Grants``: which (user id, client address) pairs may register one
  computer, until when. A login or a new account opens a grant; one
  successful registration uses it up; it ends after a short window.
* ``LoginThrottle``: failed logins per account and per client address.
  After a number of free failures every further one locks that account
  (or address) for a delay that doubles with each failure, up to a cap;
  while locked, logins of it are refused before the password is looked at.

Both forget what is older than their windows, so their tables hold only
recent entries. A restart forgets everything (no grant survives it).
"""

import threading
import time

DEFAULT_WINDOW = 5 * 60          # seconds a login or a new account allows one registration

DEFAULT_ACCOUNT_FAILURES = 5     # free failed logins per account
DEFAULT_ADDRESS_FAILURES = 20    # free failed logins per client address
DEFAULT_LOCK_CAP = 300.0         # longest lock, seconds
FORGET_AFTER = 15 * 60           # failures older than this (without a lock) are forgotten
PRUNE_AT = 1024


class Grants:
    """(user id, client address) -> the time its registration grant ends."""

    def __init__(self, window=DEFAULT_WINDOW, clock=time.monotonic):
        self.window = window
        self.clock = clock
        self.lock = threading.Lock()
        self.until = {}
        self.prune_at = PRUNE_AT

    def grant(self, user_id, client):
        now = self.clock()
        with self.lock:
            if len(self.until) >= self.prune_at:
                self.until = {k: t for k, t in self.until.items() if t > now}
                self.prune_at = max(PRUNE_AT, 2 * len(self.until))
            self.until[(user_id, client)] = now + self.window

    def allowed(self, user_id, client):
        """True while the pair holds an unused grant; does not use it."""
        with self.lock:
            end = self.until.get((user_id, client))
        return end is not None and end > self.clock()

    def take(self, user_id, client):
        """Use the pair's grant up: the time it would have ended when it
        held one that had not ended, else None. Of two requests racing for
        one grant only one gets it."""
        with self.lock:
            end = self.until.pop((user_id, client), None)
        return end if end is not None and end > self.clock() else None

    def give_back(self, user_id, client, end):
        """Restore a grant taken by a registration that then failed."""
        with self.lock:
            self.until.setdefault((user_id, client), end)


class _Count:
    __slots__ = ("failures", "locked_until", "last")

    def __init__(self):
        self.failures = 0
        self.locked_until = 0.0
        self.last = 0.0


class LoginThrottle:
    """Failed logins per account (its login name, without case) and per
    client address. Every attempt counts as a failure when it begins, so
    that concurrent guesses cannot all pass before the first is counted;
    a successful login takes its own count back (and clears the account's).
    """

    def __init__(self, account_failures=DEFAULT_ACCOUNT_FAILURES,
                 address_failures=DEFAULT_ADDRESS_FAILURES, lock_cap=DEFAULT_LOCK_CAP,
                 clock=time.monotonic):
        self.free = {"account": account_failures, "address": address_failures}
        self.lock_cap = lock_cap
        self.clock = clock
        self.lock = threading.Lock()
        self.counts = {}
        self.prune_at = PRUNE_AT

    def _count(self, key, now):
        c = self.counts.get(key)
        if c is not None and c.locked_until <= now and now - c.last > FORGET_AFTER:
            c = None
        if c is None:
            if len(self.counts) >= self.prune_at:
                self.counts = {k: v for k, v in self.counts.items()
                               if v.locked_until > now or now - v.last <= FORGET_AFTER}
                self.prune_at = max(PRUNE_AT, 2 * len(self.counts))
            c = self.counts[key] = _Count()
        return c

    def begin(self, login, client):
        """Before a login is checked: (None, 0) when it may go on (it is
        counted as a failure until ``succeeded``), else (what is locked,
        "account" or "address", and the seconds left)."""
        now = self.clock()
        keys = (("account", login.lower()), ("address", client))
        with self.lock:
            counts = [self._count(k, now) for k in keys]
            for (kind, _), c in zip(keys, counts):
                if c.locked_until > now:
                    return kind, c.locked_until - now
            for (kind, _), c in zip(keys, counts):
                c.failures += 1
                c.last = now
                over = c.failures - self.free[kind]
                if over > 0:
                    c.locked_until = now + min(self.lock_cap, 2.0 ** (over - 1))
        return None, 0

    def succeeded(self, login, client):
        """The login that ``begin`` let through was right."""
        with self.lock:
            self.counts.pop(("account", login.lower()), None)
            c = self.counts.get(("address", client))
            if c is not None and c.failures > 0:
                c.failures -= 1
                if c.failures <= self.free["address"]:
                    c.locked_until = 0.0
