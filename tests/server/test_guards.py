"""The registration grants and the failed-login throttle on a clock the
test moves by hand."""

import unittest

import serverhelp  # noqa: F401  (puts the server folder on the path)
from guards import FORGET_AFTER, Grants, LoginThrottle


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


ATTACKER, VICTIM = "10.0.0.1", "10.0.0.2"
PAIR, ADDRESS, MANY = "account from this address", "address", "account from many addresses"


class LoginLocks(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.throttle = LoginThrottle(account_failures=5, address_failures=20, lock_cap=10.0,
                                      account_ceiling=10, clock=self.clock)

    def play(self, steps):
        """Run ``steps``: ("fail", login, address, times), ("succeed",
        login, address), ("wait", seconds), ("refused", login, address,
        (kind, seconds) or None); each "refused" step is checked."""
        for i, step in enumerate(steps):
            if step[0] == "fail":
                for _ in range(step[3]):
                    self.throttle.failed(step[1], step[2])
            elif step[0] == "succeed":
                self.throttle.succeeded(step[1], step[2])
            elif step[0] == "wait":
                self.clock.now += step[1]
            else:
                with self.subTest(step=i, login=step[1], address=step[2]):
                    self.assertEqual(self.throttle.locked(step[1], step[2]),
                                     step[3] if step[3] else (None, 0))

    def test_lockout_rules(self):
        many = ["10.0.1.%d" % i for i in range(10)]
        cases = {
            "an account locked for a guessing address stays open to the others": [
                ("fail", "victim", ATTACKER, 6),
                ("refused", "victim", ATTACKER, (PAIR, 1)),
                ("refused", "Victim", ATTACKER, (PAIR, 1)),
                ("refused", "victim", VICTIM, None),
                ("refused", "other", ATTACKER, None)],
            "a guess each time the lock ends only locks that address": [
                ("fail", "victim", ATTACKER, 5), ("refused", "victim", ATTACKER, None)]
            + [step for n in range(6) for step in (
                ("fail", "victim", ATTACKER, 1),
                ("refused", "victim", ATTACKER, (PAIR, min(10, 2 ** n))),
                ("refused", "victim", VICTIM, None),
                ("wait", min(10, 2 ** n)))],
            "a success clears its account for its address, not the address": [
                ("fail", "victim", ATTACKER, 5), ("succeed", "victim", ATTACKER),
                ("fail", "victim", ATTACKER, 1), ("refused", "victim", ATTACKER, None),
                ("fail", "guess", ATTACKER, 15),
                ("refused", "anyone", ATTACKER, (ADDRESS, 1)),
                ("refused", "anyone", VICTIM, None)],
            "over its ceiling an account refuses the addresses that failed on it": [
                ("fail", "victim", many[0], 1), ("wait", 30)]
            + [("fail", "victim", a, 1) for a in many[1:]]
            + [("refused", "victim", many[0], (MANY, 30)),
               ("refused", "victim", many[9], (MANY, 30)),
               ("refused", "victim", VICTIM, None),
               ("refused", "other", many[0], None),
               ("wait", 30),    # the first failure leaves the minute: below the ceiling
               ("refused", "victim", many[9], None)],
            "under its ceiling an account refuses no one": [
                ("fail", "victim", a, 1) for a in many[:9]]
            + [("refused", "victim", a, None) for a in many[:9]],
            "failures are forgotten after a quiet while": [
                ("fail", "victim", ATTACKER, 5), ("wait", FORGET_AFTER + 1),
                ("fail", "victim", ATTACKER, 1), ("refused", "victim", ATTACKER, None)],
        }
        for name, steps in cases.items():
            with self.subTest(name):
                self.setUp()
                self.play(steps)


class RegistrationGrants(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.grants = Grants(window=300, clock=self.clock)

    def test_one_registration_per_login_within_the_window(self):
        cases = [  # (logins, seconds later, registrations that get through)
            (1, 0, 1), (3, 0, 3), (2, 299, 2), (2, 301, 0), (40, 0, Grants.MAX_USES)]
        for user, (logins, later, through) in enumerate(cases):
            with self.subTest(logins=logins, later=later):
                for _ in range(logins):
                    self.grants.grant(user, "10.0.0.1")
                self.clock.now += later
                self.assertIsNone(self.grants.take(user, "10.0.0.2"))
                taken = [self.grants.take(user, "10.0.0.1") for _ in range(logins + 1)]
                self.assertEqual(sum(t is not None for t in taken), through)
                self.assertFalse(self.grants.allowed(user, "10.0.0.1"))

    def test_a_registration_given_back_can_be_taken_again(self):
        self.grants.grant(7, "10.0.0.1")
        end = self.grants.take(7, "10.0.0.1")
        self.assertIsNone(self.grants.take(7, "10.0.0.1"))
        self.grants.give_back(7, "10.0.0.1", end)
        self.assertEqual(self.grants.take(7, "10.0.0.1"), end)


if __name__ == "__main__":
    unittest.main()
