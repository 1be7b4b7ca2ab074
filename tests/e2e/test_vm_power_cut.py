"""Real power cuts of a payday of 20,000 traders, in a virtual machine on
Debian's own kernel (vm.py): qemu is killed at a moment drawn at random
after the payday starts, on a disk attached with cache=none, and the next
boot's run must leave the game as the uninterrupted payday on this machine
does, byte for byte: every trader paid once, every message once and in its
place, the announcements once, no all-zero record. The cuts alternate
between ext4 (data=ordered) and xfs.

KELVORAN_VM_CUTS sets the number of cuts (5 by default, about a minute on 2
cores under TCG), KELVORAN_VM_FS the file systems (ext4,xfs),
KELVORAN_VM_DRAW the first cut's draw (printed by every run, so that a
failing cut can be made again)."""

import os
import sys
import unittest

import vm
from kvtest import FRIDAY, frozen_at

CUTS = int(os.environ.get("KELVORAN_VM_CUTS", "5"))
FILE_SYSTEMS = vm.file_systems_wanted(os.environ.get("KELVORAN_VM_FS", ",".join(vm.MKFS)))
DRAW = os.environ.get("KELVORAN_VM_DRAW")


class VmPowerCutTest(unittest.TestCase):
    def setUp(self):
        reason = vm.unavailable(FILE_SYSTEMS)
        if reason:
            self.skipTest(reason)
        frozen_at(FRIDAY)  # the payday on this machine needs libfaketime beside the program

    def test_a_payday_cut_by_the_power_is_completed_once(self):
        wrong, results = vm.run_cuts(CUTS, FILE_SYSTEMS, int(DRAW) if DRAW else None)
        if wrong:
            self.fail("\n".join(["the uninterrupted payday in the guest is not this machine's:"] + wrong))
        self.assertEqual(len(results), CUTS)
        print("\n".join(vm.summary(results)), file=sys.stderr)
        # the moments reach a little past the payday's end, so that some cuts
        # find it complete; most land inside it
        self.assertTrue(any(r.in_payday for r in results), "no cut came inside the payday")
        failed = [line for r in results if r.failures for line in r.lines()]
        if failed:
            self.fail("\n".join(failed))


if __name__ == "__main__":
    unittest.main(verbosity=2)
