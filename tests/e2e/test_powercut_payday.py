"""A payday cut by a power cut after any of its steps, with the writes
since each file's last sync lost or its last write torn: the next run leaves
the game as the uninterrupted payday did. No trader is paid twice or left
unpaid, every paid trader has both messages once, every announcement is made
once. In a game of 120 traders whose last trader's Credits straddle a sector
boundary, so that their write can tear inside the field. (The payday of six
traders is a row of the fault matrix, fault_matrix.py.)"""

import unittest

from kvtest import strace_works
from powercut import assert_survives_power_cuts

# the case, the files its run must be seen writing, and where one of its
# writes must tear (inside the Credits field of trader 120, bytes 172540 to
# 172546)
CASES = [("straddling", ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"), (("TWUSER.DAT", 172544),))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutPaydayTest(unittest.TestCase):
    def test_every_crash_state_is_completed_once(self):
        for name, written, torn_at in CASES:
            with self.subTest(case=name):
                assert_survives_power_cuts(self, name, written, torn_at)


if __name__ == "__main__":
    unittest.main(verbosity=2)
