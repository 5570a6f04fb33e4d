"""What the account scripts remember between requests, in the server's
memory, shared by its worker threads (each class has its own lock):

* ``Grants``: which (user id, client address) pairs may register
  computers, how many, until when. Each login or new account allows one
  registration more and starts a short window again; each successful
  registration uses one up.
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
    """(user id, client address) -> [the time its grant ends, the
    registrations it still allows]. Each login adds one registration (up to
    MAX_USES) and starts the window again, so that several installers
    behind one address, logged in to one account, each register once."""

    MAX_USES = 16

    def __init__(self, window=DEFAULT_WINDOW, clock=time.monotonic):
        self.window = window
        self.clock = clock
        self.lock = threading.Lock()
        self.until = {}
        self.prune_at = PRUNE_AT

    def grant(self, user_id, client):
        now = self.clock()
        key = (user_id, client)
        with self.lock:
            if len(self.until) >= self.prune_at:
                self.until = {k: v for k, v in self.until.items() if v[0] > now}
                self.prune_at = max(PRUNE_AT, 2 * len(self.until))
            old = self.until.get(key)
            uses = old[1] if old is not None and old[0] > now else 0
            self.until[key] = [now + self.window, min(self.MAX_USES, uses + 1)]

    def allowed(self, user_id, client):
        """True while the pair holds an unused grant; does not use it."""
        with self.lock:
            entry = self.until.get((user_id, client))
        return entry is not None and entry[0] > self.clock()

    def take(self, user_id, client):
        """Use one registration of the pair's grant: the time the grant
        ends when it held one that had not ended, else None. Of two requests
        racing for the last registration only one gets it."""
        now = self.clock()
        with self.lock:
            entry = self.until.get((user_id, client))
            if entry is None or entry[0] <= now:
                self.until.pop((user_id, client), None)
                return None
            entry[1] -= 1
            if entry[1] <= 0:
                del self.until[(user_id, client)]
            return entry[0]

    def give_back(self, user_id, client, end):
        """Restore a registration taken by one that then failed."""
        with self.lock:
            entry = self.until.setdefault((user_id, client), [end, 0])
            entry[1] += 1


class _Count:
    __slots__ = ("failures", "locked_until", "last")

    def __init__(self):
        self.failures = 0
        self.locked_until = 0.0
        self.last = 0.0


class LoginThrottle:
    """Failed logins per account (its login name, without case) and per
    client address. Only logins whose password was wrong count; a locked
    account or address is refused before its password is looked at, so
    guesses made while it is locked count for nothing. A successful login
    clears its account's count (not its address's: one good account must
    not wipe the failures of guesses at others)."""

    def __init__(self, account_failures=DEFAULT_ACCOUNT_FAILURES,
                 address_failures=DEFAULT_ADDRESS_FAILURES, lock_cap=DEFAULT_LOCK_CAP,
                 clock=time.monotonic):
        self.free = {"account": account_failures, "address": address_failures}
        self.lock_cap = lock_cap
        self.clock = clock
        self.lock = threading.Lock()
        self.counts = {}
        self.prune_at = PRUNE_AT

    @staticmethod
    def _keys(login, client):
        return (("account", login.lower()), ("address", client))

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

    def locked(self, login, client):
        """Before a login is checked: (None, 0) when it may go on, else
        (what is locked, "account" or "address", and the seconds left)."""
        now = self.clock()
        with self.lock:
            for key in self._keys(login, client):
                c = self.counts.get(key)
                if c is not None and c.locked_until > now:
                    return key[0], c.locked_until - now
        return None, 0

    def failed(self, login, client):
        """A login with a wrong password: counted for its account and its
        address; each failure over the free ones locks for twice as long
        as the one before (1 s first), up to ``lock_cap``."""
        now = self.clock()
        with self.lock:
            for key in self._keys(login, client):
                c = self._count(key, now)
                c.failures += 1
                c.last = now
                over = c.failures - self.free[key[0]]
                if over > 0:
                    c.locked_until = now + min(self.lock_cap, 2.0 ** min(over - 1, 30))

    def succeeded(self, login, client):
        with self.lock:
            self.counts.pop(self._keys(login, client)[0], None)
