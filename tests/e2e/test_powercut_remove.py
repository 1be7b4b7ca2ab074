"""/REMOVE cut by a power cut after any of its steps, on a fresh game (which
it installs first): the next run leaves the game as the uninterrupted run
did, each announcement made once and the marker gone. (/REMOVE on an
installed game is a row of the fault matrix, fault_matrix.py.)"""

import unittest

from kvtest import strace_works
from powercut import assert_survives_power_cuts

# the case, and the files its run must be seen writing
CASES = [("first-run-remove", ("TWCFIG.DAT", "TWOPENG.DAT"))]


@unittest.skipUnless(strace_works(), "strace cannot trace on this machine")
class PowerCutRemoveTest(unittest.TestCase):
    def test_every_crash_state_is_completed_once(self):
        for name, written in CASES:
            with self.subTest(case=name):
                assert_survives_power_cuts(self, name, written)


if __name__ == "__main__":
    unittest.main(verbosity=2)
