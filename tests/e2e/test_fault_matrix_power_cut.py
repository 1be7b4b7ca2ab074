"""The fault matrix (fault_matrix.py): a first run's, an installed game's
payday's and /REMOVE's file steps, each cut by a power cut."""

import unittest

from fault_matrix import matrix_test

FirstRunPowerCutTest = matrix_test("first-run", "power cut")
PaydayPowerCutTest = matrix_test("payday", "power cut")
RemovePowerCutTest = matrix_test("remove", "power cut")

if __name__ == "__main__":
    unittest.main()
