"""What the account scripts remember between requests, in the server's
memory, shared by its worker threads (each class has its own lock):

* ``Grants``: which (user id, client address) pairs may register
  computers, how many, until when. Each login or new account allows one
  registration more and starts a short window again; each successful
  registration uses one up.
* ``LoginThrottle``: failed logins per account from one client address,
  per client address, and per account over all addresses. After a number
  of free failures every further one locks that account for that address
  (or the address) for a delay that doubles with each failure, up to a
  cap; an account guessed at beyond its ceiling refuses the addresses
  that failed on it. Refused logins are refused before the password is
  looked at; an address that has not failed on an account is never
  refused for it by the other addresses' failures.

Both forget what is older than their windows, so their tables hold only
recent entries. A restart forgets everything (no grant survives it).
"""

import collections
import threading
import time

DEFAULT_WINDOW = 5 * 60          # seconds a login or a new account allows one registration

DEFAULT_ACCOUNT_FAILURES = 5     # free failed logins of one account from one client address
DEFAULT_ADDRESS_FAILURES = 20    # free failed logins per client address
DEFAULT_LOCK_CAP = 300.0         # longest lock, seconds
DEFAULT_ACCOUNT_CEILING = 10     # failed logins of one account per ACCOUNT_WINDOW, all addresses
ACCOUNT_WINDOW = 60.0            # seconds over which the account's ceiling is counted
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
    """Failed logins, counted per account (its login name, without case)
    and client address together, per client address, and per account over
    every address. Only logins whose password was wrong count; a refused
    login is refused before its password is looked at, so guesses made
    while refused count for nothing.

    * An account from one address: ``account_failures`` free failures, then
      each further one locks that account for that address only, for
      twice as long as the one before (1 s first), up to ``lock_cap``. A
      successful login clears the count of its account and address.
    * An address: ``address_failures`` free failures over all accounts,
      then locks the same way, for every login from it (one good account
      does not clear the failures of guesses at others).
    * An account over every address: once it has had ``account_ceiling``
      failures within ``ACCOUNT_WINDOW`` seconds, addresses that failed on
      it (and have not been forgotten) are refused for it until its rate
      falls below the ceiling; an address with no failure of that account
      is always let through to the password check, so its owner, from an
      address of their own, logs in whatever others guess. Guessing from
      many addresses thus goes at most at the ceiling's rate, plus one
      guess from each address new to the account.
    """

    def __init__(self, account_failures=DEFAULT_ACCOUNT_FAILURES,
                 address_failures=DEFAULT_ADDRESS_FAILURES, lock_cap=DEFAULT_LOCK_CAP,
                 account_ceiling=DEFAULT_ACCOUNT_CEILING, clock=time.monotonic):
        self.free = {"pair": account_failures, "address": address_failures}
        self.lock_cap = lock_cap
        self.account_ceiling = account_ceiling
        self.clock = clock
        self.lock = threading.Lock()
        self.counts = {}
        self.recent = {}        # account -> times of its latest failures (at most the ceiling)
        self.prune_at = PRUNE_AT

    @staticmethod
    def _keys(login, client):
        return (("pair", (login.lower(), client)), ("address", client))

    def _count(self, key, now):
        c = self.counts.get(key)
        if c is not None and c.locked_until <= now and now - c.last > FORGET_AFTER:
            c = None
        if c is None:
            if len(self.counts) >= self.prune_at:
                self.counts = {k: v for k, v in self.counts.items()
                               if v.locked_until > now or now - v.last <= FORGET_AFTER}
                self.recent = {k: v for k, v in self.recent.items()
                               if now - v[-1] <= ACCOUNT_WINDOW}
                self.prune_at = max(PRUNE_AT, 2 * len(self.counts), 2 * len(self.recent))
            c = self.counts[key] = _Count()
        return c

    def _over_ceiling(self, account, now):
        """Seconds until the account's failures fall below the ceiling
        (0 when they are below it)."""
        times = self.recent.get(account)
        if times is None or len(times) < self.account_ceiling:
            return 0
        return max(0.0, times[0] + ACCOUNT_WINDOW - now)

    def locked(self, login, client):
        """Before a login is checked: (None, 0) when it may go on, else
        (what refuses it: "account from this address", "address" or
        "account from many addresses", and the seconds left)."""
        now = self.clock()
        with self.lock:
            pair, address = self._keys(login, client)
            for key, kind in ((pair, "account from this address"), (address, "address")):
                c = self.counts.get(key)
                if c is not None and c.locked_until > now:
                    return kind, c.locked_until - now
            c = self.counts.get(pair)
            if c is not None and now - c.last <= FORGET_AFTER:
                left = self._over_ceiling(login.lower(), now)
                if left > 0:
                    return "account from many addresses", left
        return None, 0

    def failed(self, login, client):
        """A login with a wrong password: counted for its account from its
        address, for its address and for its account; each failure over the
        free ones locks for twice as long as the one before (1 s first), up
        to ``lock_cap``."""
        now = self.clock()
        with self.lock:
            for key in self._keys(login, client):
                c = self._count(key, now)
                c.failures += 1
                c.last = now
                over = c.failures - self.free[key[0]]
                if over > 0:
                    c.locked_until = now + min(self.lock_cap, 2.0 ** min(over - 1, 30))
            times = self.recent.get(login.lower())
            if times is None:
                times = self.recent[login.lower()] = collections.deque(
                    maxlen=max(1, self.account_ceiling))
            times.append(now)

    def succeeded(self, login, client):
        with self.lock:
            self.counts.pop(self._keys(login, client)[0], None)
