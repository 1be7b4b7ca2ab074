"""A payday of six traders in an installed game, cut by a power cut after
any of its steps with any of the writes since each file's last sync lost,
or its last write torn: the next run leaves the game as the uninterrupted
payday did. No trader is paid twice or left unpaid, every paid trader has
both messages once, every announcement is made once."""

import unittest

from kvtest import strace_works
from powercut import assert_survives_power_cuts

# the case, and the files its run must be seen writing
CASES = [("payday", ("TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutPaydayTest(unittest.TestCase):
    def test_every_crash_state_is_completed_once(self):
        for name, written in CASES:
            with self.subTest(case=name):
                assert_survives_power_cuts(self, name, written)


if __name__ == "__main__":
    unittest.main(verbosity=2)
