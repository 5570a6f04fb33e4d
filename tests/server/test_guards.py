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


class LoginLocks(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.throttle = LoginThrottle(account_failures=5, address_failures=20, lock_cap=10.0,
                                      clock=self.clock)

    def test_each_failure_over_the_free_ones_doubles_the_lock_up_to_the_cap(self):
        # failure number -> the lock it leaves (seconds)
        expected = {1: 0, 5: 0, 6: 1, 7: 2, 8: 4, 9: 8, 10: 10, 11: 10}
        for n in range(1, 12):
            self.assertEqual(self.throttle.locked("Victim", "10.0.0.1")[0], None, n)
            self.throttle.failed("Victim", "10.0.0.1")
            kind, left = self.throttle.locked("victim", "10.0.0.2")
            if n in expected:
                with self.subTest(failure=n):
                    self.assertEqual((kind, left), ("account", expected[n]) if expected[n]
                                     else (None, 0))
            self.clock.now += left      # wait the lock out

    def test_an_address_locks_after_its_own_count_over_many_accounts(self):
        for i in range(20):
            self.throttle.failed("user%d" % i, "10.0.0.1")
        self.assertEqual(self.throttle.locked("someone", "10.0.0.1"), (None, 0))
        self.throttle.failed("user20", "10.0.0.1")
        self.assertEqual(self.throttle.locked("someone", "10.0.0.1"), ("address", 1))
        self.assertEqual(self.throttle.locked("someone", "10.0.0.9"), (None, 0))

    def test_success_clears_the_account_but_not_the_address(self):
        for _ in range(5):
            self.throttle.failed("victim", "10.0.0.1")
        self.throttle.succeeded("victim", "10.0.0.1")
        self.throttle.failed("victim", "10.0.0.1")
        self.assertEqual(self.throttle.locked("victim", "10.0.0.2"), (None, 0))
        for i in range(15):     # 21 failures from the address in all
            self.throttle.failed("other%d" % i, "10.0.0.1")
        self.assertEqual(self.throttle.locked("anyone", "10.0.0.1")[0], "address")

    def test_failures_are_forgotten_after_a_quiet_while(self):
        for _ in range(5):
            self.throttle.failed("victim", "10.0.0.1")
        self.clock.now += FORGET_AFTER + 1
        self.throttle.failed("victim", "10.0.0.1")
        self.assertEqual(self.throttle.locked("victim", "10.0.0.1"), (None, 0))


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
