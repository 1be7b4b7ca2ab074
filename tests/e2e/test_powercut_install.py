"""A first run (it installs, writes GameDay back to TWCFIG.DAT, creates
TWSMF.DAT and TWOPENG.DAT, then pays six traders), cut by a power cut after
any of its steps: the next run leaves the game as the uninterrupted run did,
installed once with its announcement, every trader paid once with both
messages."""

import unittest

from kvtest import strace_works
from powercut import assert_survives_power_cuts

# the case, and the files its run must be seen writing
CASES = [("first-run", ("TWCFIG.DAT", "TWUSER.DAT", "TWSMF.DAT", "TWOPENG.DAT"))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutInstallTest(unittest.TestCase):
    def test_every_crash_state_is_completed_once(self):
        for name, written in CASES:
            with self.subTest(case=name):
                assert_survives_power_cuts(self, name, written)


if __name__ == "__main__":
    unittest.main(verbosity=2)
