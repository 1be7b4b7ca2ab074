"""A payday of two batches in each part, cut by a power cut after any of its
steps, where a file system may have written a later write and lost an
earlier one since the file's last sync: TWSMF.DAT holds the first batch's
messages as zeros and the second's behind them, TWUSER.DAT the second
batch's credits but not the first's. The next run leaves the game as the
uninterrupted payday did: every trader paid once, every message once and
in its place, no all-zero record left."""

import unittest

from kvtest import strace_works
from powercut import assert_survives_power_cuts

# the case, the files its run must be seen writing, and those that must
# hold two or more of its writes between syncs
CASES = [("batches", ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"), ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutBatchesTest(unittest.TestCase):
    def test_every_crash_state_is_completed_once(self):
        for name, written, reordered_in in CASES:
            with self.subTest(case=name):
                assert_survives_power_cuts(self, name, written, reordered_in=reordered_in)


if __name__ == "__main__":
    unittest.main(verbosity=2)
